"""The load and soak page (site/auth/login.html) loaded 101 times: the shell's page-related tables after
the last load are what they were after the first, and the memory of the whole process tree (shell, web and
network processes) stays within MEMORY_BOUND_MIB of the first load's once its work is done. The engine
frees a finished page's memory on its own timers, so the last figure is the lowest of the samples taken
while the tree settles (up to SETTLE_SECONDS); a leak does not settle. The figures (memory at the first
page's start, after its work and after the last load) go to the test's output."""
import time

from harness import Failure, tree_pss_by_process

MEMORY_BOUND_MIB = 64
SETTLE_SECONDS = 20


def tree_mib(root):
    return sum(kib for _, _, kib in tree_pss_by_process(root)) / 1024


def breakdown(root):
    return ", ".join("%s %d MiB" % (name, kib // 1024) for _, name, kib in tree_pss_by_process(root) if kib >= 1024)


def run(h):
    h.start_shell()
    root = h.shell_process.pid
    start = time.monotonic()
    h.wait_result("start", timeout=60)
    start_mib = tree_mib(root)
    first = h.wait_result("first", timeout=120)
    first_mib = tree_mib(root)
    first_breakdown = breakdown(root)
    reloads_start = time.monotonic()
    last = h.expect_pass(timeout=240)
    reload_seconds = time.monotonic() - reloads_start - 3
    last_mib = tree_mib(root)
    if last["tables"] != first["tables"]:
        raise Failure("tables after 100 reloads %r, after the first load %r" % (last["tables"], first["tables"]))
    one_page = {"documents": 1, "held": 0, "listeners": 5, "parked": 0, "resources": 3}
    for name, size in one_page.items():
        if first["tables"][name] != size:
            raise Failure("one page's %s: %r, expected %d" % (name, first["tables"][name], size))
    samples = [round(last_mib)]
    settle_end = time.monotonic() + SETTLE_SECONDS
    while last_mib - first_mib > MEMORY_BOUND_MIB and time.monotonic() < settle_end:
        time.sleep(0.5)
        samples.append(round(tree_mib(root)))
        last_mib = min(last_mib, samples[-1])
    if last_mib - first_mib > MEMORY_BOUND_MIB:
        raise Failure("the process tree grew from %.0f MiB to %.0f MiB over 100 reloads (bound %d MiB; samples "
                      "over %d s: %r)\nafter the first load: %s\nafter the last: %s"
                      % (first_mib, last_mib, MEMORY_BOUND_MIB, SETTLE_SECONDS, samples, first_breakdown,
                         breakdown(root)))
    figures = {"tables": last["tables"], "calls_in_flight": first["callsInFlight"],
               "calls_seconds": first["seconds"], "reloads_seconds": round(reload_seconds, 1),
               "tree_mib": [round(start_mib), round(first_mib), round(last_mib)],
               "settle_samples": len(samples), "total_seconds": round(time.monotonic() - start, 1)}
    print("soak figures %r" % figures)
    return figures
