"""The application's page registers a close-requested listener and follows a link to a page served with
`Content-Security-Policy: sandbox` (it runs no script): its listener goes with it, and the close button
closes the window."""
import time

from harness import Failure


def run(h):
    h.start_shell()
    h.wait_result("ready")
    deadline = time.monotonic() + 10
    while "/sandboxed.html" not in h.server.requests:
        if time.monotonic() > deadline:
            raise Failure("the page did not follow its link")
        time.sleep(0.1)
    time.sleep(1.5)
    h.close_window()
    code = h.wait_exit(15)
    if code != 0:
        raise Failure("the window stayed open or the shell failed (exit %r)" % code)
