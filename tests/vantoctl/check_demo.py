#!/usr/bin/env python3
"""Runs `vantoctl demo` as scripts/demo does (no arguments, output not a terminal) and
checks the line of each step, that it finished in well under a minute, and that it left
no process behind.

usage: check_demo.py VANTOCTL
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def line(output, pattern, what):
    """The match of |pattern| against one whole line of the output, or None."""
    match = re.search(r"^" + pattern + r"$", output, re.MULTILINE)
    check(match is not None, f"no {what} line matching {pattern!r}")
    return match


def table_after(output, title):
    """Rows (lists of cells) of the table printed after the line |title|."""
    lines = output.splitlines()
    if title not in lines:
        return []
    rows = []
    for text in lines[lines.index(title) + 2:]:
        if not text.startswith("  ") or not re.match(r"^\s+\d+\s", text):
            break
        rows.append(text.split())
    return rows


def main():
    vantoctl = sys.argv[1]
    started = time.monotonic()
    process = subprocess.Popen([vantoctl, "demo"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        FAILURES.append("the demo did not finish within 90 s")
    elapsed = time.monotonic() - started
    output = out.decode("utf-8", "replace")
    sys.stdout.write(output)
    sys.stderr.write(err.decode("utf-8", "replace"))

    check(process.returncode == 0, f"exit code {process.returncode}")
    check(elapsed < 45, f"took {elapsed:.1f} s")
    check("\x1b[" not in output, "colour codes although the output is not a terminal")
    # Nothing of the demo's process group is left (no service, no responder, no worker).
    try:
        os.killpg(process.pid, 0)
        FAILURES.append("processes of the demo are still running")
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass

    line(output, r"  service +simulator at https://127\.0\.0\.1:\d+ \(HTTPS, own CA\), seed \d+",
         "service")
    base_match = line(output, r"  base directory +(/\S+/)", "base directory")
    base = base_match.group(1) if base_match else None
    line(output, r"  Vanto_Init +[\d.]+ (µs|ms|s)", "Vanto_Init")
    line(output, r"  worker pool +40 of 40 threads live", "worker pool")
    line(output, r"  sign-in +\S+ \(user \d+\), \d+ minutes left \(.+\)", "sign-in")
    catalogue = line(output, r"  catalogue +(\d+) categories, (\d+) game entries \(.+\)",
                     "catalogue")
    if catalogue:
        check(int(catalogue.group(1)) > 0 and int(catalogue.group(2)) > 0, "an empty catalogue")
    default = line(output, r"  default list +(\d+) games \(.+\)", "default list")
    if default:
        check(int(default.group(1)) > 0, "an empty default list")
    line(output, r"  game detail +\d+ areas, \d+ servers, from service \(.+\)", "game detail")
    line(output, r"  game +\S.* \(\d+\)", "game")
    check(re.search(r"^ +area +name +server +service id +offered for +nodes$", output,
                    re.MULTILINE) is not None, "no table of areas and servers")
    listed = line(output, r"  node list +(\d+) nodes listed for the server \(.+\)", "node list")
    line(output, r"  echo nodes +\d+ responders on 127\.0\.x\.y port \d+ for .+", "echo nodes")
    line(output, r"  batch 1 +tested \d+ nodes: \d+ measured, \d+ answered, \d+ left; .+",
         "first batch")
    tested = line(output, r"  speed test +series \d+: (\d+) of (\d+) nodes answered in \d+ batches",
                  "speed test")
    if tested and listed:
        check(int(tested.group(2)) == int(listed.group(1)),
              "the series did not test every node of the server")
        check(int(tested.group(1)) > 0, "no node answered")

    best = table_after(output, "Best nodes")
    check(0 < len(best) <= 5, f"{len(best)} rows of best nodes")
    # Answering nodes come best first: by loss, then delay ("# id node 148 ms 0% ...").
    keys = [(int(row[5].rstrip("%")), int(row[3])) for row in best if row[3] != "-"]
    check(keys == sorted(keys), f"best nodes not sorted by loss and delay: {keys}")

    collected = line(output, r"  collected +node (\d+) \S+: kept in speed/node_cache\.json",
                     "collected")
    if collected and best:
        check(collected.group(1) == best[0][1], "the node kept is not the best one")
        line(output, r"  collected first +node " + collected.group(1) +
             r" leads the server's node list", "collected first")
        if base:
            cache = os.path.join(base, "speed", "node_cache.json")
            check(os.path.exists(cache) and collected.group(1) in open(cache).read(),
                  "the collected node is not in speed/node_cache.json")
    events = line(output, r"  events +(.+)", "events")
    if events:
        for needed in ("1x1", "101x", "200x", "203x", "204x"):
            check(needed in events.group(1), f"event {needed} missing")
    line(output, r"  Vanto_UnInit +done", "Vanto_UnInit")
    line(output, r"  service +stopped after \d+ requests", "service stopped")
    log = line(output, r"  log file +(/\S+\.log) \((\d+) lines\)", "log file")
    if log:
        check(base is not None and log.group(1).startswith(base + "log/vanto_"),
              "the log is not in the base directory")
        check(os.path.exists(log.group(1)) and int(log.group(2)) > 0, "no log written")
    line(output, r"demo finished in [\d.]+ (µs|ms|s)", "finish")

    if base and base.startswith(tempfile.gettempdir() + "/vantoctl-demo-"):
        shutil.rmtree(base, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
