"""A page's menu bar in the real window: picked from the keyboard (an accelerator, then the access keys),
each pick reaches the page on the item's channel exactly once, also after the bar was rebuilt; a pop-up
menu's About item opens the About dialog, which Escape closes; a predefined Full screen item makes the
window full screen."""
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
    time.sleep(1)
    h.x("xdotool", "key", "w")
    check(h.wait_result("popped") == 3, "the pop-up menu came before the wrap pick")

    # The pop-up's first item is About: its dialog is titled after the name and goes with Escape.
    time.sleep(1)
    h.x("xdotool", "key", "Down")
    h.x("xdotool", "key", "Return")
    dialog = h.find_window("About Menu Test")
    h.x("xdotool", "windowactivate", "--sync", dialog)
    h.x("xdotool", "key", "Escape")
    deadline = time.monotonic() + 10
    while h.x("xdotool", "search", "--onlyvisible", "--name", "^About Menu Test$", check=False).strip():
        check(time.monotonic() < deadline, "the About dialog did not go with Escape")
        time.sleep(0.1)

    # The main window still takes its accelerator.
    h.x("xdotool", "windowactivate", "--sync", window)
    h.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+h")
    check(h.wait_result("hello-3") == 5, "third accelerator press")

    # Alt+W opens "&Window", F picks its predefined "&Full screen" item.
    h.x("xdotool", "key", "--clearmodifiers", "alt+w")
    time.sleep(1)
    h.x("xdotool", "key", "f")
    details = h.expect_pass()
    check(details["fullscreen"] is True, "the Full screen item left the window as it was")
    check(len(details["picks"]) == 6, "picks %s" % details["picks"])
    expected = [{"tag": "hello", "message": "e2e-hello"}, {"tag": "hello", "message": "e2e-hello"},
                {"tag": "wrap", "message": "e2e-wrap"}, {"tag": "about", "message": details["picks"][3]["message"]},
                {"tag": "hello", "message": "e2e-hello"}, {"tag": "full", "message": details["picks"][5]["message"]}]
    check(details["picks"] == expected, "picks %s" % details["picks"])
    check(details["checked"] is True, "the picked check item is not checked")
    return details
