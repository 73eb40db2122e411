#!/usr/bin/env python3
"""Drives `vantoctl speedtest` in a terminal as a person would: a tmux session of
120x40 against vanto-sim with echo responders for the nodes. Reads the screen while the
first batch's probes run (the live display), then pages with next, more and a filter,
and quits; checks each page's table (sorted, the right nodes) and the exit.

usage: speedtest_terminal.py VANTOCTL VANTO_SIM
"""
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantoctl_env import SimulatedService  # noqa: E402

PROMPT = "[n]ext  [m]ore  [f]ilter  [q]uit"
# The speed-test service answers slowly, so the first batch runs long enough to be seen.
SLOW_SERVICE = ["--slow", "/api/v1/vt_client/game_speed_ip=2500",
                "--slow", "/api/v1/vt_client/game_speed_ip_node=2500"]


class Terminal:
    def __init__(self, command):
        self.socket = f"vantoctl-test-{os.getpid()}"
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.tmux(["-u", "new-session", "-d", "-s", "st", "-x", "120", "-y", "40", command],
                  env=environment)

    def tmux(self, args, env=None):
        return subprocess.run(["tmux", "-L", self.socket] + args, capture_output=True, text=True,
                              check=True, env=env).stdout

    def screen(self):
        """What is on the screen now."""
        return self.tmux(["capture-pane", "-p", "-t", "st"])

    def history(self):
        """Everything written so far, wrapped lines joined."""
        return self.tmux(["capture-pane", "-p", "-J", "-S", "-", "-t", "st"])

    def keys(self, *keys):
        self.tmux(["send-keys", "-t", "st"] + list(keys))

    def wait_for(self, predicate, timeout=30, what="the screen"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.history()
            if predicate(text):
                return text
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; the screen:\n{self.history()}")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def last_page(text):
    """(title, rows) of the last page table: rows as (id, name, delay, loss, answered)."""
    titles = list(re.finditer(r"^Page of series \d+: (\d+) nodes.*$", text, re.MULTILINE))
    assert titles, "no page on the screen"
    title = titles[-1]
    rows = []
    for line in text[title.end():].splitlines()[2:]:
        cells = line.split()
        if not cells or not cells[0].isdigit():
            break
        # "# id node 148 ms 0% 2 ms ..." when answered; "# id node - 100% - no answer ..."
        answered = cells[3] != "-"
        delay = int(cells[3]) if answered else None
        loss = int(cells[5].rstrip("%")) if answered else None
        rows.append((int(cells[1]), cells[2], delay, loss, answered))
    assert len(rows) == int(title.group(1)), f"page says {title.group(1)} nodes, shows {len(rows)}"
    return title.group(0), rows


def check_sorted(rows):
    keys = [(loss, delay) for (_, _, delay, loss, answered) in rows if answered]
    assert keys == sorted(keys), f"page not sorted by loss and delay: {keys}"
    answered = [row[4] for row in rows]
    assert answered == sorted(answered, reverse=True), "a node without answer before one with"


def prompts(text):
    return text.count(PROMPT)


def main():
    vantoctl, vanto_sim = sys.argv[1], sys.argv[2]
    with SimulatedService(vantoctl, vanto_sim, SLOW_SERVICE) as env:
        game, count = env.server_with_nodes(21)
        assert count >= 21, f"no server with 21 nodes (largest {count})"
        terminal = Terminal(f"{vantoctl} speedtest --dir {env.base} --game {game}; "
                            f"echo VANTOCTL-EXIT=$?; sleep 600")
        try:
            # The live display while the first batch runs: a bar and the nodes under test.
            terminal.wait_for(
                lambda text: re.search(r"batch 1 +\[#*\.*\] testing 10 nodes [\d.]+ s", text),
                what="the live display of batch 1")
            text = terminal.wait_for(lambda text: prompts(text) == 1, what="the first page")
            assert re.search(r"^  batch 1 +tested 10 nodes: 10 measured, \d+ answered, "
                             + str(count - 10) + " left; service figures held", text,
                             re.MULTILINE), "batch 1's outcome line"
            assert "testing 10 nodes" not in text, "the live line was not replaced"
            title, first = last_page(text)
            assert len(first) == 10, title
            check_sorted(first)
            first_ids = {row[0] for row in first}

            # next: the following ten nodes replace the page.
            terminal.keys("n", "Enter")
            text = terminal.wait_for(lambda text: prompts(text) == 2, what="the page of next")
            _, second = last_page(text)
            check_sorted(second)
            second_ids = {row[0] for row in second}
            assert len(second) == 10 and not second_ids & first_ids, "next did not move on"

            # more: the rest is added to the page.
            terminal.keys("m", "Enter")
            text = terminal.wait_for(lambda text: prompts(text) == 3, what="the page of more")
            _, third = last_page(text)
            check_sorted(third)
            third_ids = {row[0] for row in third}
            assert len(third) == min(20, count - 10), f"more gave {len(third)} nodes"
            assert second_ids < third_ids, "more did not keep the page"
            assert "(no further node matches the filter)" in text.splitlines()[-1] or \
                count > 30, "the prompt does not say the list is done"

            # A filter starts over with the nodes whose names contain it.
            terminal.keys("f", "Enter")
            terminal.wait_for(lambda text: "filter (part of a node's name" in text,
                              what="the filter prompt")
            terminal.keys("1", "Enter")
            text = terminal.wait_for(lambda text: prompts(text) == 4, what="the filtered page")
            title, filtered = last_page(text)
            assert 'matching "1"' in title, title
            assert filtered and all("1" in row[1] for row in filtered), filtered
            check_sorted(filtered)

            terminal.keys("q", "Enter")
            text = terminal.wait_for(lambda text: "VANTOCTL-EXIT=" in text, what="the exit")
            assert re.search(r"^  series +\d+ stopped$", text, re.MULTILINE), "no stop line"
            assert "VANTOCTL-EXIT=0" in text, text
        except AssertionError:
            sys.stdout.write(terminal.history())
            raise
        finally:
            terminal.close()
    if os.environ.get("VANTOCTL_TEST_SHOW"):
        sys.stdout.write(text)
    print("speedtest in a terminal: live display, next, more, filter and quit checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
