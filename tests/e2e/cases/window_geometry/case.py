"""The window's and web view's geometry under X11 and Wayland, at scale 1 and 2: sizes and positions in
physical pixels that leave out decorations GTK draws itself and their shadow, the web view at the client
area's origin, answers of "not supported" for what a Wayland client cannot read, and the resize and move
events of a maximise and a restore."""
from harness import Failure

POSITION_UNSUPPORTED = "reading a window's position on the screen is not supported on this platform"
CURSOR_UNSUPPORTED = "reading the cursor position is not supported on this platform"


def check(condition, message, state):
    if not condition:
        raise Failure("%s: %s" % (message, state))


def ok(state, command):
    answer = state[command]
    check("ok" in answer, command + " failed", answer)
    return answer["ok"]


def size(value):
    return value["width"], value["height"]


def check_state(h, state, what):
    s = h.scale
    inner = size(ok(state, "inner_size"))
    outer = size(ok(state, "outer_size"))
    check(ok(state, "scale_factor") == s, what + ": scale factor", state)
    check(ok(state, "webview_position") == {"x": 0, "y": 0}, what + ": web view at the client area's origin", state)
    check(size(ok(state, "webview_size")) == inner, what + ": web view fills the client area", state)
    page = state["page"]
    check(page["ratio"] == s and (page["inner"][0] * s, page["inner"][1] * s) == inner,
          what + ": the page's CSS pixels times its ratio are the client area", state)
    # The frame adds a title bar; GTK's shadow would add to the width too.
    check(outer[0] >= inner[0] and outer[1] > inner[1] and outer[1] - inner[1] < 60 * s,
          what + ": outer size is the client area with a title bar", state)
    if h.wayland:
        check(outer[0] == inner[0], what + ": no shadow or border in the outer width", state)
    check(ok(state, "is_always_on_top") is False, what + ": not kept above", state)
    monitor = ok(state, "current_monitor")
    check(size(monitor["size"]) == (2560, 1600) and monitor["scaleFactor"] == s, what + ": monitor", state)
    if h.wayland:
        for command in ("inner_position", "outer_position"):
            check(state[command] == {"error": POSITION_UNSUPPORTED}, what + ": " + command, state)
        check(state["cursor_position"] == {"error": CURSOR_UNSUPPORTED}, what + ": cursor_position", state)
    else:
        inner_at = ok(state, "inner_position")
        outer_at = ok(state, "outer_position")
        check(outer_at["x"] <= inner_at["x"] and outer_at["y"] < inner_at["y"] and
              inner_at["x"] - outer_at["x"] + inner[0] <= outer[0] and inner_at["y"] - outer_at["y"] + inner[1] <= outer[1],
              what + ": the client area lies inside the frame", state)
        ok(state, "cursor_position")
    # Events: sizes in physical pixels, the last one the size the window has now; moves only where the
    # display system tells a window where it is.
    resizes = state["events"]["resize"]
    moves = state["events"]["move"]
    if what != "initial":
        check(resizes and size(resizes[-1]) == inner, what + ": last resize event", state)
        if h.wayland:
            check(moves == [], what + ": no move events under Wayland", state)
        else:
            check(moves and moves[-1] == ok(state, "outer_position"), what + ": last move event", state)
    return inner, outer


def run(h):
    h.start_shell()
    result = h.expect_pass()
    initial, _ = check_state(h, result["initial"], "initial")
    check(initial == (800 * h.scale, 600 * h.scale), "client area of the 800 x 600 window", result["initial"])
    maximized, outer = check_state(h, result["maximized"], "maximized")
    check(ok(result["maximized"], "is_maximized") is True and maximized[0] > initial[0], "maximized", result["maximized"])
    check(outer[0] == 2560, "a maximised window's frame is as wide as the screen", result["maximized"])
    restored, _ = check_state(h, result["restored"], "restored")
    check(ok(result["restored"], "is_maximized") is False and restored == initial, "restored", result["restored"])
    return {"initial": initial, "maximized": maximized, "outer_maximized": outer}
