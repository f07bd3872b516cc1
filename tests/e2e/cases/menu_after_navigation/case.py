"""A window menu item's picks reach the document that registered its channel; after that document is
replaced by a remote page, a pick reaches nobody (the remote page sees nothing of it)."""
import time

from harness import Failure


def run(h):
    h.start_shell()
    h.wait_result("ready")
    window = h.find_window()
    h.x("xdotool", "windowactivate", "--sync", window)
    h.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+j")
    if h.wait_result("picked") != "e2e-pick":
        raise Failure("the first pick did not reach the application's page")
    h.wait_result("remote-ready")
    time.sleep(0.5)
    h.x("xdotool", "windowactivate", "--sync", window)
    h.x("xdotool", "key", "--clearmodifiers", "ctrl+shift+j")
    h.x("xdotool", "key", "--clearmodifiers", "alt+t")
    time.sleep(0.5)
    h.x("xdotool", "key", "p")
    seen = h.wait_result("seen")
    if seen:
        raise Failure("the remote page was handed: %r" % seen)
    return {"seen": seen}
