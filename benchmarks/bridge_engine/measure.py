#!/usr/bin/env python3
"""Call round trips in the real engine: the shell against the bare echo program on the same engine.

  python3 benchmarks/bridge_engine/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 3]

The shell's page makes 2,000 sequential `invoke` calls of a small command (after 200 to warm up), then
receives an 8 MiB byte answer, receives an 8 MiB channel message (parked, then fetched), and sends 8 MiB
in one call (medians of 7, 7 and 5 after one warm-up each). The bare program's page sends the same
requests to its `ipc` scheme, which echoes them (or answers N bytes for /bytes/N) with no logic.
Medians over --runs runs of each, the two programs alternating.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402


def run_once(h, command):
    h.server.results.pop("figures", None)
    h.result_counts.clear()
    process = harness.subprocess.Popen(["dbus-run-session", "--"] + command, env=h.env(),
                                       stdout=harness.subprocess.DEVNULL, stderr=harness.subprocess.DEVNULL,
                                       start_new_session=True)
    h.shell_process = process
    h.processes.append(process)
    figures = h.wait_result("figures", 300)
    h.stop_shell()
    if "error" in figures:
        raise harness.Failure("the page failed: " + figures["error"])
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    h = harness.Harness(os.path.dirname(os.path.abspath(__file__)), args.shell, args.port)
    results = {"bare": [], "shell": []}
    try:
        h.start()
        for _ in range(args.runs):
            results["bare"].append(run_once(h, [args.bare, h.url("/bare.html")]))
            results["shell"].append(run_once(h, [args.shell]))
    finally:
        h.close()

    def median(name, key):
        return statistics.median(r[key] for r in results[name])

    def rate(name):
        return statistics.median(r["calls"] / r["small"] for r in results[name])

    print("small calls per second: bare %.0f, shell %.0f, time ratio %.2f" %
          (rate("bare"), rate("shell"), rate("bare") / rate("shell")))
    raw = {name: statistics.median(r["calls"] / r["raw"] for r in results[name]) for name in results}
    print("plain GET per second:   bare %.0f, shell %.0f, time ratio %.2f (no page-side sender)" %
          (raw["bare"], raw["shell"], raw["bare"] / raw["shell"]))
    par = {name: statistics.median(10000 / r["parallel"] for r in results[name]) for name in results}
    print("64 calls in flight:     bare %.0f, shell %.0f per second, time ratio %.2f" %
          (par["bare"], par["shell"], par["bare"] / par["shell"]))
    for key, what in (("answer", "8 MiB byte answer"), ("channel", "8 MiB channel message"),
                      ("request", "8 MiB request")):
        print("%-22s  bare %.1f ms, shell %.1f ms, time ratio %.2f" %
              (what + ":", median("bare", key) * 1000, median("shell", key) * 1000,
               median("shell", key) / median("bare", key)))
    print("runs:", results)

if __name__ == "__main__":
    main()
