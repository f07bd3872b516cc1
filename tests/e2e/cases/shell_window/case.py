"""The real shell's main window: title and client size (also at GDK_SCALE=2), closing it ends the program with 0, and
the data folder keeps a cookie from one run to the next."""
import os

from harness import Failure


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(h):
    h.start_shell()
    first = h.expect_pass()
    window = h.find_window()
    check(h.window_title(window) == "Pellanova", "title %r" % h.window_title(window))
    check(h.window_geometry(window) == (800, 600), "client area %s" % (h.window_geometry(window),))
    check(first == {"cookie": "", "inner": [800, 600], "ratio": 1}, "first run saw %s" % first)
    h.close_window()
    check(h.wait_exit() == 0, "exit code after closing the window")
    check(os.path.isdir(os.path.join(h.tmp, "data", "com.dovask.pellanova")), "no data folder")

    h.start_shell(env={"GDK_SCALE": "2"})
    second = h.expect_pass()
    check(second == {"cookie": "session=kept", "inner": [800, 600], "ratio": 2}, "second run saw %s" % second)
    check(h.window_geometry(h.find_window()) == (1600, 1200), "client area at scale 2")
    h.close_window()
    check(h.wait_exit() == 0, "exit code after closing the scaled window")
    return {"first": first, "second": second}
