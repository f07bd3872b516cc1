"""The load and soak page (site/auth/login.html) loaded 101 times: the shell's page-related tables after
the last load are what they were after the first, and the memory of the whole process tree (shell, web and
network processes) stays within MEMORY_BOUND_MIB of the first load's once its work is done. The figures
(memory at the first page's start, after its work and after the last load) go to the test's output."""
import time

from harness import Failure, tree_pss_kib

MEMORY_BOUND_MIB = 64


def tree_mib(root):
    return tree_pss_kib(root) / 1024


def run(h):
    h.start_shell()
    root = h.shell_process.pid
    start = time.monotonic()
    h.wait_result("start", timeout=60)
    start_mib = tree_mib(root)
    first = h.wait_result("first", timeout=120)
    first_mib = tree_mib(root)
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
    if last_mib - first_mib > MEMORY_BOUND_MIB:
        raise Failure("the process tree grew from %.0f MiB to %.0f MiB over 100 reloads (bound %d MiB)"
                      % (first_mib, last_mib, MEMORY_BOUND_MIB))
    figures = {"tables": last["tables"], "calls_in_flight": first["callsInFlight"],
               "calls_seconds": first["seconds"], "reloads_seconds": round(reload_seconds, 1),
               "tree_mib": [round(start_mib), round(first_mib), round(last_mib)], "total_seconds": round(time.monotonic() - start, 1)}
    print("soak figures %r" % figures)
    return figures
