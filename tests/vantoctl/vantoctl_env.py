"""A running vanto-sim and a base directory pointed at it, for the vantoctl scripts."""
import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time


class SimulatedService:
    """vanto-sim on loopback with echo responders for every node, and a base directory
    laid out by `vantoctl init --sim`. Use as a context manager."""

    def __init__(self, vantoctl, vanto_sim, extra_args=(), seed=5):
        self.vantoctl = vantoctl
        self.vanto_sim = vanto_sim
        self.extra_args = list(extra_args)
        self.seed = seed
        self.root = tempfile.mkdtemp(prefix="vantoctl-test-")
        self.sim_dir = os.path.join(self.root, "sim")
        self.base = os.path.join(self.root, "base") + "/"
        self.process = None
        self.output_path = os.path.join(self.root, "sim-output.log")

    def __enter__(self):
        os.makedirs(self.sim_dir)
        # Another run may hold a port on the node addresses: try a few.
        for _ in range(10):
            port = random.randint(20000, 59000)
            self.output = open(self.output_path, "w")
            self.process = subprocess.Popen(
                [self.vanto_sim, "--out", self.sim_dir, "--seed", str(self.seed), "--echo-nodes",
                 "--echo-port", str(port), "--print-sms"] + self.extra_args,
                stdout=self.output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            started = os.path.join(self.sim_dir, "vanto-sim.json")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                if os.path.exists(started):
                    self.started = json.load(open(started))
                    self.run("init", "--dir", self.base, "--fresh", "--sim", self.sim_dir)
                    return self
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("vanto-sim did not start: " + open(self.output_path).read())

    def __exit__(self, *_):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def sim_lines(self):
        """The JSON lines vanto-sim printed."""
        lines = []
        for text in open(self.output_path, encoding="utf-8"):
            try:
                lines.append(json.loads(text))
            except ValueError:
                pass
        return lines

    def run(self, *args, json_output=False, stdin=None, check=True):
        """Runs vantoctl; returns the parsed JSON (json_output) or the completed process."""
        command = [self.vantoctl] + (["--json"] if json_output else []) + list(args)
        done = subprocess.run(command, capture_output=True, text=True, timeout=60,
                              input=stdin if stdin is not None else "")
        if check and done.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed ({done.returncode}):\n"
                                 f"{done.stdout}\n{done.stderr}")
        if json_output and done.returncode == 0:
            return json.loads(done.stdout)
        return done

    def server_with_nodes(self, at_least, games=range(1, 41)):
        """(game id, node count) of the first game whose first server lists at least
        |at_least| nodes; the largest seen when none does."""
        best = (0, 0)
        for game in games:
            nodes = self.run("nodes", "--dir", self.base, "--game", str(game), json_output=True)
            count = len(nodes["nodes"])
            if count >= at_least:
                return game, count
            if count > best[1]:
                best = (game, count)
        return best
