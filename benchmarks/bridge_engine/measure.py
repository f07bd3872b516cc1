#!/usr/bin/env python3
"""Call round trips in the real engine: the shell against the bare echo program on the same engine.

  python3 benchmarks/bridge_engine/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 3]

The shell's page makes 2,000 sequential `invoke` calls of a small command (after 200 to warm up) and then
sends 8 MiB of bytes in one call (five times); the bare program's page sends the same requests to its
`ipc` scheme, which echoes them with no logic. Medians over --runs runs of each.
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

    def rate(name):
        return statistics.median(r["calls"] / r["small"] for r in results[name])

    def large(name):
        return statistics.median(r["large"] for r in results[name])

    print("small calls per second: bare %.0f, shell %.0f, time ratio %.2f" %
          (rate("bare"), rate("shell"), rate("bare") / rate("shell")))
    print("8 MiB request:          bare %.1f ms, shell %.1f ms, time ratio %.2f" %
          (large("bare") * 1000, large("shell") * 1000, large("shell") / large("bare")))


if __name__ == "__main__":
    main()
