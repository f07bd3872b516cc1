"""The application's page asks for 20 images of 16 MiB (320 MiB): the shell keeps 4 of them (its 64 MiB byte
budget for a web view's resources) and refuses the others with the budget's text, so its resident memory
grows by about 64 MiB; closing one makes room for another."""
import time

from harness import Failure, shell_pid, status_mib


def run(h):
    h.start_shell()
    h.wait_result("ready")
    pid = shell_pid(h)
    before = status_mib(pid, "VmRSS")
    made = h.wait_result("made", timeout=120)
    time.sleep(1)
    after = status_mib(pid, "VmRSS")
    expected = {"made": 4, "refusals": ["too many resources: a page holds at most 64 MiB in images, menu icons and "
                                        "menu texts (close some first)"], "closed": ["ok", None], "again": "ok"}
    if made != expected:
        raise Failure("images: %r, expected %r" % (made, expected))
    # 64 MiB kept, and what the engine and the allocator keep of the calls' bodies (all 20 kept: 320 MiB).
    if after - before > 200:
        raise Failure("20 images of 16 MiB grew the shell by %.0f MiB (%.0f to %.0f)" % (after - before, before, after))
    return {"resident_mib": [round(before), round(after)], "made": made}
