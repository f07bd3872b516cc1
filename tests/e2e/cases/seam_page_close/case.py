"""The page's window.close() removes only the web view: the window stays until the user closes it."""
import time

from harness import Failure


def run(h):
    h.start_shell()
    h.expect_pass()
    deadline = time.monotonic() + 15
    while "webview closed by the page; window open" not in h.shell_log():
        if time.monotonic() > deadline:
            raise Failure("the web view was not removed")
        time.sleep(0.1)
    h.find_window()  # still there
    h.close_window()
    if h.wait_exit() != 0:
        raise Failure("exit code after closing the emptied window")
