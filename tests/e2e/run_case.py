#!/usr/bin/env python3
"""Runs one end-to-end case: python3 run_case.py CASE_DIR --port N [--shell EXE] [--seam-host EXE]
[--display-system x11|wayland] [--scale N]. A case that cannot run on the display system ends with 77."""
import argparse
import importlib.util
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--shell")
    parser.add_argument("--seam-host")
    parser.add_argument("--display-system", choices=("x11", "wayland"), default="x11")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()

    case = os.path.abspath(args.case)
    options = {}
    if os.path.isfile(os.path.join(case, "case.json")):
        with open(os.path.join(case, "case.json")) as f:
            options = json.load(f)
    flow = harness.default_flow
    if os.path.isfile(os.path.join(case, "case.py")):
        spec = importlib.util.spec_from_file_location("case", os.path.join(case, "case.py"))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        flow = module.run

    h = harness.Harness(case, args.shell, args.port, args.seam_host, options, args.display_system, args.scale)
    name = "%s (%s%s)" % (os.path.basename(case), args.display_system, "" if args.scale == 1 else ", scale %d" % args.scale)
    try:
        h.start()
        details = flow(h)
        print("e2e %s: passed%s" % (name, "" if details is None else " " + json.dumps(details)))
        return 0
    except harness.Skipped as skipped:
        print("e2e %s: skipped: %s" % (name, skipped))
        return harness.SKIP_CODE
    except harness.Failure as failure:
        print("e2e %s: FAILED: %s" % (name, failure))
        if h.server is not None:
            print("requested: %s" % (h.server.requests,))
        log = h.shell_log()
        if log:
            print("---- shell output ----\n" + log[-6000:])
        return 1
    finally:
        h.close()


if __name__ == "__main__":
    sys.exit(main())
