#!/usr/bin/env python3
"""End-to-end cases of the Windows build under Wine and Xvfb: the main window as the backend makes it
(title, class, client size at 96 and 120 DPI, small icon, theme), its close, a menu bar with an
accelerator, the About dialog, the web view layer script (window.ipc, run under node), and pellanova.exe without a WebView2 runtime (the task dialog, exit 101 and
the report on standard error).

Usage: wine_e2e.py --exe pellanova.exe --host windows_seam_host.exe --reader windows_read_dialog.exe
                   --prefix <wine prefix folder> --runner tools/wine-run
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
MISSING_RUNTIME_REPORT = ("Failed to setup app: runtime error: Could not find the webview runtime, "
                          "make sure it is installed")
DIALOG_LINES = [
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from",
    "You may have it installed on another user account, but it is not available for this one.",
]


def wine(*command, env=None, **options):
    return subprocess.run([ARGS.runner, *command], env=env or os.environ, **options)


def set_registry(key, name, kind, value):
    wine("reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f", check=True,
         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def find_window(name, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.3)
    return None


def window_gone(name, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True).returncode != 0:
            return True
        time.sleep(0.3)
    return False


def press(window, *keys, at=("60", "60")):
    """A click inside the window (away from its buttons) gives it the focus; then the keys go through XTEST."""
    subprocess.run(["xdotool", "mousemove", "--window", window, *at, "click", "1", "sleep", "0.5", "key", *keys],
                   check=True)


class Program:
    """A Windows program under Wine whose standard output is read line by line."""

    def __init__(self, *command):
        self.process = subprocess.Popen([ARGS.runner, *command], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.stderr.append), daemon=True).start()

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink(line.rstrip("\r\n"))

    def until(self, wanted, timeout=60):
        """The lines up to and including `wanted`."""
        seen, deadline = [], time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                if self.process.poll() is not None and self.lines.empty():
                    break
                continue
            seen.append(line)
            if line == wanted:
                return seen
        raise AssertionError(f"no line {wanted!r}; got {seen!r}, stderr {self.stderr!r}")

    def report(self):
        return dict(line.split(" ", 1) for line in self.until("ready") if " " in line)

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class WineCases(unittest.TestCase):
    def setUp(self):
        set_registry(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", 96)
        set_registry(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize", "AppsUseLightTheme",
                     "REG_DWORD", 1)
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.close()

    def start(self, *command):
        program = Program(*command)
        self.programs.append(program)
        return program

    def close_with_alt_f4(self, host):
        window = find_window("Pellanova")
        self.assertIsNotNone(window)
        press(window, "alt+F4")
        host.until("close-requested")
        self.assertEqual(host.wait(), 0)
        self.assertTrue(window_gone("Pellanova"))

    def test_window_at_96_dpi_and_close(self):
        host = self.start(ARGS.host)
        report = host.report()
        self.assertEqual(report["title"], "Pellanova")
        self.assertEqual(report["class"], "Window Class")
        self.assertEqual(report["client"], "800x600")
        self.assertEqual(report["inner"], "800x600")
        self.assertEqual(report["small-icon"], "set")
        self.assertEqual(report["theme"], "light")
        self.close_with_alt_f4(host)

    def test_window_at_120_dpi(self):
        set_registry(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", 120)
        host = self.start(ARGS.host)
        report = host.report()
        self.assertEqual(report["client"], "1000x750")
        self.close_with_alt_f4(host)

    def test_dark_theme_from_the_system(self):
        set_registry(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize", "AppsUseLightTheme",
                     "REG_DWORD", 0)
        host = self.start(ARGS.host)
        self.assertEqual(host.report()["theme"], "dark")
        self.close_with_alt_f4(host)

    def test_menu_bar_and_accelerator(self):
        host = self.start(ARGS.host, "--menu")
        host.report()
        window = find_window("Pellanova")
        press(window, "ctrl+o")
        host.until("menu open", timeout=20)
        press(window, "alt+f", "Return")
        host.until("menu open", timeout=20)
        self.close_with_alt_f4(host)

    def test_about_dialog_shows_and_goes(self):
        host = self.start(ARGS.host, "--about")
        host.report()
        dialog = find_window("About Pellanova")
        self.assertIsNotNone(dialog)
        time.sleep(1)
        press(dialog, "Return", at=("20", "20"))
        self.assertTrue(window_gone("About Pellanova"))
        self.assertIsNone(host.process.poll(), "the program keeps running")
        self.close_with_alt_f4(host)

    def test_layer_script_hands_posted_text_to_the_engine_only(self):
        node = shutil.which("node") or shutil.which("nodejs")
        if node is None:
            self.skipTest("node is missing: run tools/deps test")
        script = wine(ARGS.host, "--layer-script", capture_output=True, text=True, check=True).stdout
        with tempfile.NamedTemporaryFile("w", suffix=".js") as file:
            file.write(script)
            file.flush()
            check = subprocess.run([node, os.path.join(os.path.dirname(__file__), "layer_script_check.js"), file.name],
                                   capture_output=True, text=True)
        self.assertEqual(check.stdout.strip(), "ok", check.stderr)

    def test_missing_runtime_dialog_then_exit_101(self):
        shell = self.start(ARGS.exe)
        dialog = find_window("Error")
        self.assertIsNotNone(dialog, f"no task dialog; stderr {shell.stderr!r}")
        texts = wine(ARGS.reader, "Error", capture_output=True, text=True).stdout
        for line in DIALOG_LINES:
            self.assertIn(line, texts)
        press(dialog, "Return")
        self.assertEqual(shell.wait(), 101)
        time.sleep(0.5)
        self.assertIn(MISSING_RUNTIME_REPORT, "\n".join(shell.stderr))
        self.assertIsNone(find_window("Pellanova", timeout=1), "no window stays")
        self.assertTrue(window_gone("Error"))


def prepare_prefix():
    """A prefix of its own, with Wine's fonts and Wine drawing the window frames itself."""
    ARGS.prefix = os.path.abspath(ARGS.prefix)
    os.environ["WINEPREFIX"] = ARGS.prefix
    wine("cmd", "/c", "exit", check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fonts = os.path.join(ARGS.prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for folder in ("/usr/share/wine/fonts",):
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                target = os.path.join(fonts, name)
                if not os.path.exists(target):
                    os.symlink(os.path.join(folder, name), target)
    set_registry(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--exe", "--host", "--reader", "--prefix", "--runner"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run tools/deps test")
    display = f":{200 + os.getpid() % 500}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        os.environ["DISPLAY"] = display
        time.sleep(1)
        prepare_prefix()
        result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    finally:
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
