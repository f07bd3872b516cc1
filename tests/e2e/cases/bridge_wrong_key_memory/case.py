"""A remote page sends 16, then 40 more calls of 8 MiB each with a wrong invoke key: none is answered, at
most a few are held open, and the others' bodies are not kept (the 40 later calls, 320 MiB, leave the
shell's resident memory where the first 16 left it)."""
import os
import time

from harness import Failure


def shell_pid(h):
    """The shell's own process: a child of dbus-run-session that runs the shell's executable (its main
    thread has a name of its own, so the executable tells it)."""
    root = h.shell_process.pid
    executable = os.path.realpath(h.shell)
    for _ in range(100):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                program = os.path.realpath("/proc/%s/exe" % entry)
            except OSError:
                continue
            if int(fields[1]) == root and program == executable:
                return int(entry)
        time.sleep(0.1)
    raise Failure("the shell's process was not found")


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise Failure("no VmRSS for %d" % pid)


def run(h):
    h.start_shell()
    h.wait_result("ready")
    pid = shell_pid(h)
    before = resident_mib(pid)
    first = h.wait_result("sent", timeout=60)
    time.sleep(1)
    middle = resident_mib(pid)
    second = h.wait_result("sent", timeout=60)
    time.sleep(1)
    after = resident_mib(pid)
    for counts in (first, second):
        if counts.get("answered"):
            raise Failure("wrong-key calls were answered: %r" % counts)
    # The calls held open keep their requests (the engine holds their bodies): a bounded number of them, so
    # 40 more calls of 8 MiB cost nothing beyond the first 16.
    if after - middle > 48:
        raise Failure("40 more wrong-key calls of 8 MiB grew the shell by %.0f MiB (%.0f, %.0f, %.0f)"
                      % (after - middle, before, middle, after))
    wrong_key_lines = [line for line in h.shell_log().splitlines() if "__SHELL_INVOKE_KEY__" in line]
    if not 1 <= len(wrong_key_lines) <= 56:
        raise Failure("expected at most one stderr line per call, got %d" % len(wrong_key_lines))
    return {"resident_mib": [round(before), round(middle), round(after)], "calls": [first, second]}
