#!/usr/bin/env python3
"""Call round trips in the real engine: the shell against the bare echo program on the same engine.

  python3 benchmarks/bridge_engine/measure.py --bare BUILD/benchmarks/bare/bench_bare_window \\
      --shell BUILD/tests/e2e/pellanova_e2e --port PELLANOVA_E2E_PORT [--runs 3] \\
      [--baseline OTHER/bin/pellanova_e2e] [--perf DIR]

The shell's page makes 5,000 sequential `invoke` calls of a small command (after 200 to warm up) and
10,000 kept 64 in flight, each in five blocks whose median counts (site/measure.js), over the HTTP route
and then over the reply route (the bare page's order), then
receives an 8 MiB byte answer, receives an 8 MiB channel message (parked, then fetched), and sends 8 MiB
in one call (medians of 11, 11 and 7 after one warm-up each). The bare program's page sends the same
requests to its `ipc` scheme, which echoes them (or answers N bytes for /bytes/N) with no logic, and the
small calls also to its script message handler with a reply, which echoes them (the engine's reply route).
Plain GET requests, which run no shell code on either side, made before and after the reply route's calls,
are the control of how level a run was.

In each run the bare program and the shell run at the same time and their pages take turns (site/measure.js):
one block or one timed run of the bare page, then the same one of the shell's, and so on, the other page
waiting meanwhile; every other run the shell goes first. Both programs are so measured at the same moments
of the machine, which two whole runs one after the other are not. With --baseline (another build's shell,
installed as bin/pellanova_e2e beside lib/pellanova/web-extensions) each run then pairs the bare program
with the baseline the same way, and the two shells are compared through their ratios to the bare program
beside them. Every run is printed with its ratios and its control, and the medians over the runs follow.
The CPU time that each process of the program (the UI process, the web process, the network process, the
rest) spends per call on the reply route is read from /proc around the sequential and the 64-in-flight
phases, and so are the context switches of the UI and the web process (those where a thread waited, and
those where it was preempted). --perf DIR records a profile (perf record, call graphs) of the web and the
UI process for those phases of the first run into DIR; perf's own cost makes that run's figures worth
nothing.
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402

PHASES = ("sequential", "inFlight")
PHASE_CALLS = {"sequential": 5000, "inFlight": 10000}


def task_files(pid, name):
    """The text of /proc file `name` of every live thread of the process (a thread that ended meanwhile
    has none)."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/%s" % (pid, task, name)) as f:
                yield f.read()
        except OSError:
            continue


def cpu_ns(pid):
    """CPU time of every live thread of the process, in nanoseconds (the scheduler's own count)."""
    return sum(int(text.split()[0]) for text in task_files(pid, "schedstat"))


def switches(pid):
    """Context switches of every live thread of the process: [voluntary (it waited), preempted]."""
    total = [0, 0]
    for text in task_files(pid, "status"):
        for line in text.splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                total[0] += int(line.split()[1])
            elif line.startswith("nonvoluntary_ctxt_switches:"):
                total[1] += int(line.split()[1])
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
        """CPU time of each kind of process, and the context switches of its UI and web processes."""
        totals, switched = {}, {}
        for pid in harness.tree(self.root):
            kind = kind_of(pid, self.program)
            if kind is not None:
                totals[kind] = totals.get(kind, 0) + cpu_ns(pid)
            if kind in ("ui", "web"):
                counts = switches(pid)
                switched[kind] = [a + b for a, b in zip(switched.get(kind, [0, 0]), counts)]
        return totals, switched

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

    def phases(self):
        order = list(PHASES) + ["end"]
        for phase, following in zip(order, order[1:]):
            start, end = self.marks.get(phase), self.marks.get(following)
            if start is not None and end is not None:
                yield phase, start, end

    def per_call(self):
        """CPU time per call in µs of each kind of process, for each phase."""
        return {phase: {kind: (end[0].get(kind, 0) - start[0].get(kind, 0)) / 1000 / PHASE_CALLS[phase]
                        for kind in sorted(set(start[0]) | set(end[0]))}
                for phase, start, end in self.phases()}

    def switches_per_call(self):
        """Context switches per call of the UI and the web process, for each phase: [voluntary, preempted]."""
        return {phase: {kind: [(b - a) / PHASE_CALLS[phase] for a, b in zip(start[1][kind], end[1][kind])]
                        for kind in sorted(set(start[1]) & set(end[1]))}
                for phase, start, end in self.phases()}


class Turns:
    """The pages' turns: strictly one block of each program after the other, `first` going first. A page
    asks for its n-th turn when it has done its (n-1)-th block; the request is answered when the block is
    the page's to do, and the other page waits meanwhile."""

    def __init__(self, first, second):
        self.first, self.second = first, second
        self.asked = {first: 0, second: 0}
        self.finished = {first: False, second: False}
        self.cond = threading.Condition()

    def ask(self, who):
        with self.cond:
            self.asked[who] += 1
            self.cond.notify_all()
            n = self.asked[who]
            other = self.second if who == self.first else self.first
            # The first program's block n follows the other's block n-1; the second's follows the first's n.
            needed = n if who == self.first else n + 1
            if not self.cond.wait_for(lambda: self.asked[other] >= needed or self.finished[other], 300):
                raise harness.Failure("%s waited 300 s for its turn" % who)

    def finish(self, who):
        with self.cond:
            self.finished[who] = True
            self.cond.notify_all()


def side(name):
    """Which page a program shows (measure.js's `who`): the bare program's, or the shell's (any shell build)."""
    return "bare" if name == "bare" else "shell"


def run_pair(h, programs, first, perf_dir):
    """Runs the bare program and one shell at the same time, their pages taking turns; returns the figures
    of each, by name."""
    names = [name for name, _ in programs]
    turns = Turns(first, "shell" if first == "bare" else "bare")
    watches, processes, figures = {}, {}, {}
    done = threading.Condition()

    def on_result(name, value):
        if name == "turn":
            turns.ask(value)
        elif name == "mark":
            watches[value["who"]].mark(value["name"])
        elif name == "figures":
            who = value["who"]
            with done:
                figures[who] = value
                done.notify_all()
            turns.finish(who)

    h.server.on_result = on_result
    try:
        for name, path in programs:
            command = [path, h.url("/bare.html")] if name == "bare" else [path]
            process = harness.subprocess.Popen(["dbus-run-session", "--"] + command, env=h.env(),
                                               stdout=harness.subprocess.DEVNULL, stderr=harness.subprocess.DEVNULL,
                                               start_new_session=True)
            processes[name] = process
            h.processes.append(process)
            watches[side(name)] = Watch(process.pid, os.path.realpath(path), name, perf_dir)
        deadline = time.monotonic() + 600
        with done:
            while len(figures) < 2:
                for name, process in processes.items():
                    if process.poll() is not None:
                        raise harness.Failure("%s exited with %s before reporting" % (name, process.returncode))
                if time.monotonic() > deadline:
                    raise harness.Failure("no figures within 600 s")
                done.wait(0.2)
    finally:
        h.server.on_result = None
        for watch in watches.values():
            if perf_dir:
                watch.stop_perf()
        for process in processes.values():
            h.shell_process = process
            h.stop_shell()
    results = {}
    for name in names:
        who = side(name)
        if "error" in figures[who]:
            raise harness.Failure("the page of %s failed: %s (beside %s)" % (name, figures[who]["error"], names[-1]))
        figures[who]["cpu"] = watches[who].per_call()
        figures[who]["switches"] = watches[who].switches_per_call()
        figures[who]["load"] = os.getloadavg()[0]
        results[name] = figures[who]
    return results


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


def switches_text(switched):
    return "; ".join("%s %s" % (phase, ", ".join("%s %.2f and %.2f" % (kind, *pair)
                                                 for kind, pair in sorted(kinds.items())))
                     for phase, kinds in switched.items())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bare", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", help="another build's shell, measured with the bare program in each run "
                                           "after the shell")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--perf", metavar="DIR", help="record perf profiles of the first run into DIR")
    args = parser.parse_args()
    if args.perf:
        os.makedirs(args.perf, exist_ok=True)
    print("command:", " ".join([os.path.relpath(sys.argv[0])] + sys.argv[1:]))
    programs = [("shell", args.shell)] + ([("baseline", args.baseline)] if args.baseline else [])
    h = harness.Harness(os.path.dirname(os.path.abspath(__file__)), args.shell, args.port)
    # The bare program's figures of each pair: "bare" beside the shell, "bare baseline" beside the baseline.
    bare_of = lambda name: "bare" if name == "shell" else "bare " + name  # noqa: E731
    results = {}
    for name, _ in programs:
        results[bare_of(name)] = []
        results[name] = []
    print("load average before:", os.getloadavg())
    try:
        h.start()
        # A program stopped at the end of its pair drops its connections to the fixture server: not news.
        # Anything else going wrong in the server (the turns, the marks) is.
        h.server.httpd.handle_error = lambda request, address: (
            None if isinstance(sys.exc_info()[1], ConnectionError) else traceback.print_exc())
        for run in range(args.runs):
            perf = args.perf if run == 0 else None
            # The bare program and each shell run at the same time, their pages taking turns block by block;
            # every other run the shell goes first, so that neither is always measured first.
            for name, path in programs:
                pair = run_pair(h, [("bare", args.bare), (name, path)], "bare" if run % 2 == 0 else "shell", perf)
                results[bare_of(name)].append(pair["bare"])
                results[name].append(pair[name])
            print("run %d, load average %.2f:" % (run + 1, results["bare"][-1]["load"]))
            for name in results:
                figures = results[name][-1]
                sequential, parallel = ("replySmall", "replyParallel") if name.startswith("bare") else ("small", "parallel")
                print("  %s: sequential %.0f/s, 64 in flight %.0f/s, plain GET %.0f/s; CPU µs a call: %s" %
                      (name, figures["calls"] / figures[sequential], 10000 / figures[parallel],
                       2 * figures["calls"] / (figures["raw"] + figures["rawAfter"]), cpu_text(figures["cpu"])))
                print("    context switches a call, waited and preempted: %s" % switches_text(figures["switches"]))
            for name, _ in programs:
                r = ratios(results[bare_of(name)][-1], results[name][-1])
                print("  %s / bare time: control %.2f | sequential %.2f | 64 in flight %.2f | 8 MiB answer %.2f, "
                      "channel message %.2f, request %.2f" %
                      (name, r["control"], r["sequential"], r["inFlight"], r["answer"], r["channel"], r["request"]))
            sys.stdout.flush()
    finally:
        h.close()

    print("medians over %d runs (shell / bare time):" % args.runs)
    for name, _ in programs:
        each = [ratios(b, s) for b, s in zip(results[bare_of(name)], results[name])]
        print("  %s: %s" % (name, ", ".join("%s %.2f" % (key, statistics.median(r[key] for r in each))
                                           for key in each[0])))
        level = [r for r in each if 1 / 1.1 <= r["control"] <= 1.1]
        print("  %s, the %d runs whose control is within 1.1x: sequential %s; 64 in flight %s; channel %s" %
              (name, len(level), " ".join("%.2f" % r["sequential"] for r in level),
               " ".join("%.2f" % r["inFlight"] for r in level), " ".join("%.2f" % r["channel"] for r in level)))
    if args.baseline:
        # Each shell against the bare program beside it, then the two ratios against each other.
        shell = [ratios(b, s) for b, s in zip(results["bare"], results["shell"])]
        baseline = [ratios(b, s) for b, s in zip(results["bare baseline"], results["baseline"])]
        print("  shell / baseline, each against its bare program, each run: sequential %s; 64 in flight %s" % (
            " ".join("%.2f" % (s["sequential"] / b["sequential"]) for s, b in zip(shell, baseline)),
            " ".join("%.2f" % (s["inFlight"] / b["inFlight"]) for s, b in zip(shell, baseline))))
    print("load average after:", os.getloadavg())
    print("runs:", json.dumps(results))


if __name__ == "__main__":
    main()
