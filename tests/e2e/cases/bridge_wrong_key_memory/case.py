"""A remote page sends 16, then 40 more calls of 8 MiB each with a wrong invoke key: none is answered, at
most a few are held open, and the others' bodies are not kept (the 40 later calls, 320 MiB, leave the
shell's resident memory where the first 16 left it). Then records of 48 MiB whose payload is `[{},{},...]`
with a wrong key on every route, a refused call of the same size and one larger than a call may be: the
payloads are never read, so the shell's peak memory grows by little more than their texts (reading one
such payload took about 1.1 GiB)."""
import time

from harness import Failure, shell_pid, status_mib


def resident_mib(pid):
    return status_mib(pid, "VmRSS")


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
    peak_before = status_mib(pid, "VmHWM")
    records = h.wait_result("records", timeout=120)
    peak_after = status_mib(pid, "VmHWM")
    expected = {"http": ["open"], "refused": ["rejected", "Command plugin:window|set_title not allowed by ACL"],
                "tooLarge": ["rejected", "call too large: a call carries at most 67108864 bytes (64 MiB)"]}
    if "reply" in records:
        expected["reply"] = ["open"]
    if records != expected:
        raise Failure("records answered %r, expected %r" % (records, expected))
    # Each record's text passes through the shell a few times (the engine's message, its copy); reading one
    # payload of empty objects took about 1.1 GiB.
    if peak_after - peak_before > 400:
        raise Failure("records of 48 MiB raised the shell's peak memory by %.0f MiB (%.0f to %.0f)"
                      % (peak_after - peak_before, peak_before, peak_after))
    wrong_key_lines = [line for line in h.shell_log().splitlines() if "__SHELL_INVOKE_KEY__" in line]
    if not 1 <= len(wrong_key_lines) <= 59:
        raise Failure("expected at most one stderr line per call, got %d" % len(wrong_key_lines))
    return {"resident_mib": [round(before), round(middle), round(after)], "calls": [first, second],
            "peak_mib": [round(peak_before), round(peak_after)], "records": records}
