"""A page's menu bar in the real window: picked from the keyboard (an accelerator, then the access keys),
each pick reaches the page on the item's channel exactly once, also after the bar was rebuilt."""
import time

from harness import Failure


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(h):
    h.start_shell()
    ready = h.wait_result("ready")
    check(ready["previous"] is None, "previous window menu %r" % ready["previous"])
    check(ready["after"] < ready["before"], "the web view did not make room for the menu bar: %s" % ready)
    window = h.find_window()
    h.x("xdotool", "windowactivate", "--sync", window)

    h.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+h")
    check(h.wait_result("renamed") == "&Hello again", "renamed item")
    h.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+h")
    check(h.wait_result("hello-again") == 2, "second accelerator press")

    # Alt+T opens the "&Test" menu, W picks its "&Wrap" check item.
    h.x("xdotool", "key", "--clearmodifiers", "alt+t")
    time.sleep(0.5)
    h.x("xdotool", "key", "w")
    details = h.expect_pass()
    expected = [{"tag": "hello", "message": "e2e-hello"}, {"tag": "hello", "message": "e2e-hello"},
                {"tag": "wrap", "message": "e2e-wrap"}]
    check(details["picks"] == expected, "picks %s" % details["picks"])
    check(details["checked"] is True, "the picked check item is not checked")
    return details
