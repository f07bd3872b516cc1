#!/usr/bin/env python3
"""Call round trips in the real engine: the shell against the bare echo program on the same engine.

  python3 benchmarks/bridge_engine/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 3]

The shell's page makes 5,000 sequential `invoke` calls of a small command (after 200 to warm up) and
10,000 kept 64 in flight, over the HTTP route and then over the reply route (the bare page's order), then
receives an 8 MiB byte answer, receives an 8 MiB channel message (parked, then fetched), and sends 8 MiB
in one call (medians of 7, 7 and 5 after one warm-up each). The bare program's page sends the same
requests to its `ipc` scheme, which echoes them (or answers N bytes for /bytes/N) with no logic, and the
small calls also to its script message handler with a reply, which echoes them (the engine's reply route).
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
    print("load average before:", os.getloadavg())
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

    reply = statistics.median(r["calls"] / r["replySmall"] for r in results["bare"])
    print("small calls per second: bare scheme %.0f, bare reply route %.0f, shell %.0f, time ratio %.2f "
          "(to the bare reply route)" % (rate("bare"), reply, rate("shell"), reply / rate("shell")))
    http = statistics.median(r["calls"] / r["smallHttp"] for r in results["shell"])
    print("  shell over the HTTP route %.0f per second, time ratio %.2f (to the bare scheme)" %
          (http, rate("bare") / http))
    raw = {name: statistics.median(r["calls"] / r["raw"] for r in results[name]) for name in results}
    print("plain GET per second:   bare %.0f, shell %.0f, time ratio %.2f (no page-side sender)" %
          (raw["bare"], raw["shell"], raw["bare"] / raw["shell"]))
    par = {name: statistics.median(10000 / r["parallel"] for r in results[name]) for name in results}
    reply_par = statistics.median(10000 / r["replyParallel"] for r in results["bare"])
    print("64 calls in flight:     bare scheme %.0f, bare reply route %.0f, shell %.0f per second, time ratio %.2f "
          "(to the bare reply route)" % (par["bare"], reply_par, par["shell"], reply_par / par["shell"]))
    par_http = statistics.median(10000 / r["parallelHttp"] for r in results["shell"])
    print("  shell over the HTTP route %.0f per second, time ratio %.2f (to the bare scheme)" %
          (par_http, par["bare"] / par_http))
    for key, what in (("answer", "8 MiB byte answer"), ("channel", "8 MiB channel message"),
                      ("request", "8 MiB request")):
        print("%-22s  bare %.1f ms, shell %.1f ms, time ratio %.2f" %
              (what + ":", median("bare", key) * 1000, median("shell", key) * 1000,
               median("shell", key) / median("bare", key)))
    print("load average after:", os.getloadavg())
    print("runs:", results)

if __name__ == "__main__":
    main()
