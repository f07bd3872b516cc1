"""A frame's close-requested listener goes with the frame's document: once the page removed one such
frame and showed, in the other, a text file under a sandbox without allow-scripts (a document that runs
no script), the close button closes the window."""
from harness import Failure


def run(h):
    h.start_shell()
    h.wait_result("ready")
    h.close_window()
    code = h.wait_exit(15)
    if code != 0:
        raise Failure("the window stayed open or the shell failed (exit %r)" % code)
