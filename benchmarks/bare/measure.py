#!/usr/bin/env python3
"""Start-up time and memory of the shell against the bare GTK + WebKitGTK program, started the same way.

  python3 benchmarks/bare/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 7]

Both programs load the same page from the loopback fixture server under a private Xvfb. Start-up is the
time from exec to the page's first script (which runs right after the document-start scripts); memory
is the total PSS of the program's process tree (UI, web and network processes) after the first load.
Medians of --runs alternating runs; each run has a fresh data folder.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402


def measure(h, command):
    for name in ("started", "loaded"):
        h.server.results.pop(name, None)
        h.server.arrivals.pop(name, None)
    h.result_counts.clear()
    env = h.env()
    env.pop("GSETTINGS_BACKEND", None)
    start = time.monotonic()
    process = harness.subprocess.Popen(["dbus-run-session", "--"] + command, env=env, stdout=harness.subprocess.DEVNULL,
                                       stderr=harness.subprocess.DEVNULL, start_new_session=True)
    h.shell_process = process
    h.processes.append(process)
    h.wait_result("started", 60)
    startup = h.server.arrivals["started"][0] - start
    h.wait_result("loaded", 60)
    time.sleep(1.5)  # let the first load settle
    memory = harness.tree_pss_kib(process.pid)
    h.stop_shell()
    return startup, memory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    site = os.path.dirname(os.path.abspath(__file__))
    h = harness.Harness(site, args.shell, args.port)
    url = h.url("/auth/login")
    figures = {"bare": [], "shell": []}
    try:
        h.start()
        for run in range(args.runs + 1):
            for name, command in (("bare", [args.bare, url]), ("shell", [args.shell])):
                startup, memory = measure(h, command)
                if run > 0:  # the first round warms the page cache
                    figures[name].append((startup, memory))
    finally:
        h.close()

    def median(name, index):
        return statistics.median(value[index] for value in figures[name])

    bare_start, shell_start = median("bare", 0), median("shell", 0)
    bare_pss, shell_pss = median("bare", 1), median("shell", 1)
    print("runs: %d each (medians)" % args.runs)
    print("start-up to first script: bare %.0f ms, shell %.0f ms, ratio %.2f" %
          (bare_start * 1000, shell_start * 1000, shell_start / bare_start))
    print("PSS after first load:     bare %.1f MiB, shell %.1f MiB, difference %+.1f MiB" %
          (bare_pss / 1024, shell_pss / 1024, (shell_pss - bare_pss) / 1024))


if __name__ == "__main__":
    main()
