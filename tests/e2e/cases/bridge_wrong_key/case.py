"""A wrong invoke key on both routes in the real engine: the page gets no answer (see the page), and the
shell writes one line per call naming __SHELL_INVOKE_KEY__."""
from harness import Failure


def run(h):
    h.start_shell()
    h.expect_pass()
    lines = [line for line in h.shell_log().splitlines() if "__SHELL_INVOKE_KEY__" in line]
    if len(lines) != 2:
        raise Failure("expected one stderr line per wrong-key call, got: %r" % lines)
