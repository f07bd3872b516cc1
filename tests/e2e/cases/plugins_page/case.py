"""The reading commands in the real engine, first from the shell as built, then from a copy whose installer
marker the packaging tool rewrote as the .deb packaging does: app|bundle_type answers null, then "deb"."""
import os
import shutil
import subprocess

from harness import Failure


def run(h):
    h.start_shell()
    built = h.expect_pass()
    if built.get("bundleType") is not None:
        raise Failure("an unpackaged build answered bundle_type %r" % built.get("bundleType"))
    h.stop_shell()

    # pellanova_e2e lives in <build>/tests/e2e/, the packaging tool in <build>/packaging/.
    mark = os.path.join(os.path.dirname(h.shell), "..", "..", "packaging", "pellanova_mark_bundle")
    # Laid out as the package installs it: bin/, and the web process extension in lib/pellanova/web-extensions/.
    build = os.path.join(os.path.dirname(h.shell), "..", "..")
    os.makedirs(os.path.join(h.tmp, "bin"), exist_ok=True)
    os.makedirs(os.path.join(h.tmp, "lib", "pellanova", "web-extensions"), exist_ok=True)
    packaged = os.path.join(h.tmp, "bin", "pellanova_e2e_packaged")
    shutil.copy2(h.shell, packaged)
    shutil.copy2(os.path.join(build, "web-extension", "libpellanova_web_extension.so"),
                 os.path.join(h.tmp, "lib", "pellanova", "web-extensions"))
    subprocess.run([mark, packaged, "DEB"], check=True)
    h.shell = packaged
    h.start_shell()
    marked = h.expect_pass()
    if marked.get("bundleType") != "deb":
        raise Failure("the marked copy answered bundle_type %r" % marked.get("bundleType"))
    return {"built": built, "marked": marked["bundleType"]}
