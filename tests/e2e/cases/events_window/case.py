"""Built-in window events in WebKitGTK under a window manager at scale 2: a resize reaches the page in
physical pixels for the Any, Window and WebviewWindow listeners only; the close button with a
close-requested listener keeps the window open, and once the page unlistens the next one closes it."""
import time

from harness import Failure


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(h):
    h.start_shell()
    h.wait_result("ready")
    window = h.find_window()

    # Physical pixels: at scale 2 the X window is twice the page's CSS size.
    h.x("xdotool", "windowsize", window, "1000", "700")
    seen = {}
    deadline = time.monotonic() + 20
    last = None
    while time.monotonic() < deadline:
        report = h.wait_result("resized")
        seen[report["kind"]] = report
        last = report
        if report["payload"] == {"width": 1000, "height": 700} and \
                all(seen.get(k, {}).get("payload") == report["payload"] for k in ("Any", "Window", "WebviewWindow")):
            break
    # Reports that come after the admitted ones (a listener the window rule leaves out) show up here.
    while True:
        try:
            report = h.wait_result("resized", timeout=1)
        except Failure:
            break
        seen[report["kind"]] = report
    check(last is not None and last["payload"] == {"width": 1000, "height": 700}, "last resize %s" % last)
    # The page's CSS size follows the resize later than the event; the scale says the payload is physical.
    check(last["ratio"] == 2, "page scale %s" % last)
    check(sorted(seen) == sorted(["Any", "Window", "WebviewWindow"]), "resize reached %s" % sorted(seen))

    # The close button with a listener: the window stays and the page hears the request.
    h.close_window()
    heard = h.wait_result("close-heard")
    check(heard["event"] == "shell://close-requested" and heard["payload"] is None, "close event %s" % heard)
    check(heard["id"] == heard["expected"], "close event id %s" % heard)
    time.sleep(0.5)
    check(h.shell_process.poll() is None, "the shell ended although a page listened for the close request")
    h.find_window()

    # The page unlistened: the next close request closes the window and ends the program.
    h.close_window()
    code = h.wait_exit()
    check(code == 0, "exit code %s after the second close" % code)
    return {"resize": last, "close": heard}
