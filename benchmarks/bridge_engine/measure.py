#!/usr/bin/env python3
"""Call round trips in the real engine: the shell against the bare echo program on the same engine.

  python3 benchmarks/bridge_engine/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 3] \\
      [--baseline OTHER/bin/pellanova_e2e] [--perf DIR]

The shell's page makes 5,000 sequential `invoke` calls of a small command (after 200 to warm up) and
10,000 kept 64 in flight, each in five blocks whose median counts (site/measure.js), over the HTTP route
and then over the reply route (the bare page's order), then
receives an 8 MiB byte answer, receives an 8 MiB channel message (parked, then fetched), and sends 8 MiB
in one call (medians of 7, 7 and 5 after one warm-up each). The bare program's page sends the same
requests to its `ipc` scheme, which echoes them (or answers N bytes for /bytes/N) with no logic, and the
small calls also to its script message handler with a reply, which echoes them (the engine's reply route).
Plain GET requests, which run no shell code on either side, made before and after the reply route's calls,
are the control of how level a run was.

Each run starts the bare program, then the shell (then the --baseline shell, another build's, installed as
bin/pellanova_e2e beside lib/pellanova/web-extensions), one after the other; every other run in the
opposite order. Every run is printed with its
ratios and its control, and the medians over the runs follow. The CPU time that each process of the
program (the UI process, the web process, the network process, the rest) spends per call on the reply
route is read from /proc around the sequential and the 64-in-flight phases. --perf DIR records a profile
(perf record, call graphs) of the web and the UI process for those phases of the first run into DIR;
perf's own cost makes that run's figures worth nothing.
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

PHASES = ("sequential", "inFlight")
PHASE_CALLS = {"sequential": 5000, "inFlight": 10000}


def cpu_ns(pid):
    """CPU time of every live thread of the process, in nanoseconds (the scheduler's own count)."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                continue
    except OSError:
        pass
    return total


def kind_of(pid, program):
    try:
        with open("/proc/%d/comm" % pid) as f:
            name = f.read().strip()
        exe = os.path.realpath("/proc/%d/exe" % pid)
    except OSError:
        return None
    if exe == program:
        return "ui"
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "other"


class Watch:
    """The processes of one program's run: CPU time at each mark of its page, and perf records if asked."""

    def __init__(self, root, program, label, perf_dir):
        self.root, self.program, self.label, self.perf_dir = root, program, label, perf_dir
        self.marks = {}
        self.recorders = []

    def snapshot(self):
        totals = {}
        for pid in harness.tree(self.root):
            kind = kind_of(pid, self.program)
            if kind is not None:
                totals[kind] = totals.get(kind, 0) + cpu_ns(pid)
        return totals

    def busiest(self, kind):
        pids = [pid for pid in harness.tree(self.root) if kind_of(pid, self.program) == kind]
        return max(pids, key=cpu_ns) if pids else None

    def stop_perf(self):
        for process in self.recorders:
            process.send_signal(signal.SIGINT)
        for process in self.recorders:
            process.wait(60)
        self.recorders = []

    def start_perf(self, phase):
        for kind in ("web", "ui"):
            pid = self.busiest(kind)
            if pid is None:
                continue
            out = os.path.join(self.perf_dir, "%s-%s-%s.data" % (self.label, phase, kind))
            self.recorders.append(subprocess.Popen(
                ["perf", "record", "-q", "-F", "2000", "-g", "-p", str(pid), "-o", out],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)  # attached before the page goes on

    def mark(self, name):
        if self.perf_dir:
            self.stop_perf()
            if name in PHASES:
                self.start_perf(name)
        self.marks[name] = self.snapshot()

    def per_call(self):
        """CPU time per call in µs of each kind of process, for each phase."""
        order = list(PHASES) + ["end"]
        figures = {}
        for phase, following in zip(order, order[1:]):
            start, end = self.marks.get(phase), self.marks.get(following)
            if start is None or end is None:
                continue
            figures[phase] = {kind: (end.get(kind, 0) - start.get(kind, 0)) / 1000 / PHASE_CALLS[phase]
                              for kind in sorted(set(start) | set(end))}
        return figures


def run_once(h, command, program, label, perf_dir):
    h.server.results.pop("figures", None)
    h.result_counts.clear()
    process = harness.subprocess.Popen(["dbus-run-session", "--"] + command, env=h.env(),
                                       stdout=harness.subprocess.DEVNULL, stderr=harness.subprocess.DEVNULL,
                                       start_new_session=True)
    h.shell_process = process
    h.processes.append(process)
    watch = Watch(process.pid, os.path.realpath(program), label, perf_dir)
    h.server.on_result = lambda name, value: watch.mark(value) if name == "mark" else None
    try:
        figures = h.wait_result("figures", 300)
    finally:
        h.server.on_result = None
        if perf_dir:
            watch.stop_perf()
        h.stop_shell()
    if "error" in figures:
        raise harness.Failure("the page failed: " + figures["error"])
    figures["cpu"] = watch.per_call()
    figures["load"] = os.getloadavg()[0]
    return figures


def ratios(bare, shell):
    """Shell / bare time of one run's measurements; `control` is the plain GET requests'."""
    return {
        "control": (shell["raw"] + shell["rawAfter"]) / (bare["raw"] + bare["rawAfter"]),
        "sequential": shell["small"] / bare["replySmall"],
        "inFlight": shell["parallel"] / bare["replyParallel"],
        "answer": shell["answer"] / bare["answer"],
        "channel": shell["channel"] / bare["channel"],
        "request": shell["request"] / bare["request"],
    }


def cpu_text(cpu):
    return "; ".join("%s %s" % (phase, ", ".join("%s %.0f" % (kind, value) for kind, value in sorted(kinds.items())))
                     for phase, kinds in cpu.items())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", help="another build's shell, measured in each run after the shell")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--perf", metavar="DIR", help="record perf profiles of the first run into DIR")
    args = parser.parse_args()
    if args.perf:
        os.makedirs(args.perf, exist_ok=True)
    print("command:", " ".join([os.path.relpath(sys.argv[0])] + sys.argv[1:]))
    programs = [("shell", args.shell)] + ([("baseline", args.baseline)] if args.baseline else [])
    h = harness.Harness(os.path.dirname(os.path.abspath(__file__)), args.shell, args.port)
    results = {name: [] for name in ["bare"] + [name for name, _ in programs]}
    print("load average before:", os.getloadavg())
    try:
        h.start()
        for run in range(args.runs):
            perf = args.perf if run == 0 else None
            # Every other run in the opposite order, so that a trend of the machine favours no program.
            order = [("bare", args.bare)] + programs
            for name, path in order if run % 2 == 0 else order[::-1]:
                command = [path, h.url("/bare.html")] if name == "bare" else [path]
                h.shell = path
                results[name].append(run_once(h, command, path, name, perf))
            bare = results["bare"][-1]
            print("run %d, load average %.2f:" % (run + 1, bare["load"]))
            for name in ["bare"] + [name for name, _ in programs]:
                figures = results[name][-1]
                sequential, parallel = ("replySmall", "replyParallel") if name == "bare" else ("small", "parallel")
                print("  %s: sequential %.0f/s, 64 in flight %.0f/s, plain GET %.0f/s; CPU µs a call: %s" %
                      (name, figures["calls"] / figures[sequential], 10000 / figures[parallel],
                       2 * figures["calls"] / (figures["raw"] + figures["rawAfter"]), cpu_text(figures["cpu"])))
            for name, _ in programs:
                r = ratios(bare, results[name][-1])
                print("  %s / bare time: control %.2f | sequential %.2f | 64 in flight %.2f | 8 MiB answer %.2f, "
                      "channel message %.2f, request %.2f" %
                      (name, r["control"], r["sequential"], r["inFlight"], r["answer"], r["channel"], r["request"]))
            sys.stdout.flush()
    finally:
        h.close()

    print("medians over %d runs (shell / bare time):" % args.runs)
    for name, _ in programs:
        each = [ratios(b, s) for b, s in zip(results["bare"], results[name])]
        print("  %s: %s" % (name, ", ".join("%s %.2f" % (key, statistics.median(r[key] for r in each))
                                           for key in each[0])))
        level = [r for r in each if 1 / 1.1 <= r["control"] <= 1.1]
        print("  %s, the %d runs whose control is within 1.1x: sequential %s; 64 in flight %s; channel %s" %
              (name, len(level), " ".join("%.2f" % r["sequential"] for r in level),
               " ".join("%.2f" % r["inFlight"] for r in level), " ".join("%.2f" % r["channel"] for r in level)))
    if args.baseline:
        print("  shell / baseline time, each run: sequential %s; 64 in flight %s" % (
            " ".join("%.2f" % (s["small"] / b["small"]) for b, s in zip(results["baseline"], results["shell"])),
            " ".join("%.2f" % (s["parallel"] / b["parallel"]) for b, s in zip(results["baseline"], results["shell"]))))
    print("load average after:", os.getloadavg())
    print("runs:", json.dumps(results))


if __name__ == "__main__":
    main()
