"""End-to-end harness: runs the real shell under Xvfb (X11) or a headless weston (Wayland) against a fixture
site served on loopback.

A case is a folder under tests/e2e/cases/. Its pages load /__harness.js and report with
harness.pass(details) / harness.fail(message) (or harness.report(name, data) for named results).
A case may add case.json (options) and case.py (a custom flow, `def run(h)`); see README.md.
Standard library only.
"""
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))

HARNESS_JS = r"""
(function () {
  var send = function (name, data) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', '/__result/' + encodeURIComponent(name), false);
    xhr.setRequestHeader('Content-Type', 'application/json');
    try { xhr.send(JSON.stringify(data === undefined ? null : data)); } catch (e) {}
  };
  var harness = {
    report: function (name, data) { send(name, data); },
    pass: function (details) { send('result', {ok: true, details: details === undefined ? null : details}); },
    fail: function (message) { send('result', {ok: false, message: String(message)}); },
    log: function () { send('log', Array.prototype.map.call(arguments, String).join(' ')); },
    // Runs an async test body: passes with its value, fails with its exception.
    run: function (body) {
      Promise.resolve().then(body).then(harness.pass, function (e) {
        harness.fail(e && e.message ? e.message + '\n' + (e.stack || '') : e);
      });
    },
    check: function (condition, message) { if (!condition) throw new Error('check failed: ' + message); },
    equal: function (actual, expected, message) {
      var a = JSON.stringify(actual), b = JSON.stringify(expected);
      if (a !== b) throw new Error((message || 'values differ') + ': got ' + a + ', want ' + b);
    },
    // Candidates for the run's invoke key in what a hostile page got hold of: every 20-character text,
    // and every quoted 20-character run inside a text, in the values and in their members (4 levels deep),
    // the source of their functions and the values of their Headers (of any window).
    keyCandidates: function (values) {
      var candidates = new Set(), visited = new Set();
      var collect = function (value, depth) {
        if (typeof value === 'string') {
          if (value.length === 20) candidates.add(value);
          for (const m of value.matchAll(/["'`]([^"'`\s]{20})["'`]/g)) candidates.add(m[1]);
          return;
        }
        if (depth > 4 || value === null || (typeof value !== 'object' && typeof value !== 'function') || visited.has(value)) return;
        visited.add(value);
        if (typeof value === 'function') { try { collect(Function.prototype.toString.call(value), depth); } catch (e) {} }
        try {
          if (Object.prototype.toString.call(value) === '[object Headers]') Headers.prototype.forEach.call(value, function (v) { collect(v, depth + 1); });
        } catch (e) {}
        var keys = [];
        try { keys = Reflect.ownKeys(value); } catch (e) {}
        for (const key of keys) {
          var member;
          try { member = value[key]; } catch (e) { continue; }
          collect(member, depth + 1);
        }
      };
      for (const value of values) collect(value, 0);
      return candidates;
    },
    // The display system the shell runs on ("x11" or "wayland") and the screen's scale.
    display: __HARNESS_DISPLAY__
  };
  window.harness = harness;
  window.addEventListener('error', function (event) {
    send('result', {ok: false, message: 'uncaught: ' + event.message + ' at ' + event.filename + ':' + event.lineno});
  });
  window.addEventListener('unhandledrejection', function (event) {
    send('result', {ok: false, message: 'unhandled rejection: ' + String(event.reason && (event.reason.stack || event.reason))});
  });
})();
"""

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css",
    ".json": "application/json", ".png": "image/png", ".svg": "image/svg+xml", ".txt": "text/plain",
}


class Failure(Exception):
    pass


class Skipped(Exception):
    """The case cannot run on this display system (it needs a tool of the other one)."""


# The exit code of a skipped case (CTest's SKIP_RETURN_CODE).
SKIP_CODE = 77


class FixtureServer:
    """Serves a fixture folder on 127.0.0.1:port; pages POST results to /__result/<name>."""

    def __init__(self, root, port, display=None):
        self.root = os.path.abspath(root)
        self.harness_js = HARNESS_JS.replace("__HARNESS_DISPLAY__", json.dumps(display or {"system": "x11", "scale": 1})).encode()
        self.results = {}  # name -> list of values, in arrival order
        self.arrivals = {}  # name -> list of time.monotonic() of each arrival
        self.requests = []  # paths requested, in order
        self.cond = threading.Condition()
        # Called with (name, value) for each result before its request is answered (a page that awaits the
        # report knows the hook has run).
        self.on_result = None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body=b"", content_type="text/plain", headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                with server.cond:
                    server.requests.append(path)
                if path == "/__harness.js":
                    return self._send(200, server.harness_js, CONTENT_TYPES[".js"])
                file = server.resolve(path)
                if file is None:
                    return self._send(404, b"not found")
                with open(file, "rb") as f:
                    body = f.read()
                # A file's extra response headers ("Name: value" lines) are in <file>.headers beside it.
                headers = []
                if os.path.isfile(file + ".headers"):
                    with open(file + ".headers") as f:
                        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in f if ":" in line]
                ext = os.path.splitext(file)[1]
                self._send(200, body, CONTENT_TYPES.get(ext, "text/html; charset=utf-8"), headers)

            do_HEAD = do_GET

            def do_POST(self):
                path = urllib.parse.urlsplit(self.path).path
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                if not path.startswith("/__result/"):
                    return self._send(404, b"not found")
                name = urllib.parse.unquote(path[len("/__result/"):])
                try:
                    value = json.loads(raw.decode() or "null")
                except ValueError:
                    value = raw.decode(errors="replace")
                if name == "log":
                    print("page:", value, file=sys.stderr, flush=True)
                else:
                    with server.cond:
                        server.results.setdefault(name, []).append(value)
                        server.arrivals.setdefault(name, []).append(time.monotonic())
                        server.cond.notify_all()
                    if server.on_result is not None:
                        server.on_result(name, value)
                self._send(204)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.httpd = Server(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def resolve(self, path):
        relative = os.path.normpath(urllib.parse.unquote(path)).lstrip("/")
        base = os.path.join(self.root, relative)
        if not os.path.abspath(base).startswith(self.root):
            return None
        for candidate in (base, base + ".html", os.path.join(base, "index.html")):
            if os.path.isfile(candidate):
                return candidate
        return None

    def wait(self, name, count, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.results.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False, None
                self.cond.wait(left)
            return True, self.results[name][count - 1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Harness:
    """One case's session: a private display server (Xvfb, or weston for Wayland), optional window manager
    (X11; weston is its own), fixture server and shell runs. `scale` is the screen's scale factor: GDK_SCALE
    under X11, the output's scale under weston."""

    def __init__(self, case_dir, shell, port, seam_host=None, options=None, display_system="x11", scale=1):
        self.case_dir = case_dir
        self.shell = shell
        self.seam_host = seam_host
        self.port = port
        self.options = options or {}
        self.display_system = display_system
        self.scale = scale
        self.tmp = tempfile.mkdtemp(prefix="pellanova-e2e-")
        self.processes = []
        self.xvfb = None
        self.weston = None
        self.wm = None
        self.display = None
        self.wayland_display = None
        self.server = None
        self.shell_process = None
        self.result_counts = {}
        self.log_files = []
        for sub in ("home", "data", "cache", "config", "run"):
            os.makedirs(os.path.join(self.tmp, sub), mode=0o700, exist_ok=True)

    # ---- set-up ----

    @property
    def wayland(self):
        return self.display_system == "wayland"

    def start(self):
        needs_x11 = self.options.get("x11_only")
        if self.wayland and needs_x11:
            raise Skipped("needs X11: %s" % needs_x11)
        if self.wayland:
            self.start_weston()
        else:
            self.start_display()
            if self.options.get("wm"):
                self.start_wm()
        fixture = os.path.join(self.case_dir, self.options.get("fixture", "site"))
        self.server = FixtureServer(fixture, self.port, {"system": self.display_system, "scale": self.scale})

    def start_display(self):
        read_end, write_end = os.pipe()
        size = self.options.get("screen", "2560x1600x24")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def screen_size(self):
        width, height = self.options.get("screen", "2560x1600x24").split("x")[:2]
        return int(width), int(height)

    def start_weston(self):
        """A headless weston with its desktop shell; its socket is in the program's XDG_RUNTIME_DIR."""
        width, height = self.screen_size()
        name = "wayland-pellanova"
        socket = os.path.join(self.tmp, "run", name)
        # The screen's size is in physical pixels, weston's output size in logical ones.
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + name, "--width=%d" % (width // self.scale),
             "--height=%d" % (height // self.scale), "--scale=%d" % self.scale, "--idle-time=0",
             "--log=" + os.path.join(self.tmp, "weston.log")],
            env=self.display_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(socket):
            if self.weston.poll() is not None or time.monotonic() > deadline:
                raise Failure("weston did not start")
            time.sleep(0.05)
        self.wayland_display = name

    def start_wm(self):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            time.sleep(0.1)
        raise Failure("openbox did not start")

    def display_env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GDK_SCALE", "GDK_DPI_SCALE"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "run")
        return env

    def env(self, extra=None):
        env = self.display_env()
        if self.wayland:
            env.update({"WAYLAND_DISPLAY": self.wayland_display or "", "GDK_BACKEND": "wayland"})
        else:
            env.update({"DISPLAY": self.display or "", "GDK_BACKEND": "x11"})
            if self.scale != 1:
                env["GDK_SCALE"] = str(self.scale)
        env.update({
            "HOME": os.path.join(self.tmp, "home"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            # No GPU here: software rendering without compositing is what works reliably under Xvfb.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        })
        env.update(self.options.get("env", {}))
        env.update(extra or {})
        return env

    # ---- the shell ----

    def url(self, path="/auth/login"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def start_shell(self, env=None, seam=None, path=None):
        """Starts the shell (or the seam host, which loads `path`) in a private D-Bus session."""
        use_seam = self.options.get("host") == "seam" if seam is None else seam
        if use_seam:
            if not self.seam_host:
                raise Failure("no seam host given")
            command = [self.seam_host, self.url(path or self.options.get("path", "/auth/login"))]
        else:
            if not self.shell:
                raise Failure("no shell executable given")
            command = [self.shell]
        log = open(os.path.join(self.tmp, "shell-%d.log" % len(self.log_files)), "w+")
        self.log_files.append(log)
        self.shell_process = subprocess.Popen(["dbus-run-session", "--"] + command, env=self.env(env),
                                              stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(self.shell_process)
        return self.shell_process

    def wait_exit(self, timeout=20):
        try:
            return self.shell_process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the shell did not exit within %ss" % timeout)

    def wait_result(self, name="result", timeout=None):
        """Waits for the page's next report under `name`; fails if the shell exits first."""
        timeout = timeout or self.options.get("timeout", 30)
        count = self.result_counts.get(name, 0) + 1
        deadline = time.monotonic() + timeout
        while True:
            found, value = self.server.wait(name, count, 0.2)
            if found:
                self.result_counts[name] = count
                return value
            if self.shell_process is not None and self.shell_process.poll() is not None:
                raise Failure("the shell exited with %s before reporting %r" % (self.shell_process.returncode, name))
            if time.monotonic() > deadline:
                raise Failure("no %r report within %ss" % (name, timeout))

    def expect_pass(self, timeout=None):
        result = self.wait_result("result", timeout)
        if not isinstance(result, dict) or not result.get("ok"):
            raise Failure("page reported failure: %s" % (result.get("message") if isinstance(result, dict) else result))
        return result.get("details")

    def stop_shell(self):
        process = self.shell_process
        if process is None or process.poll() is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()

    # ---- the window, seen from X ----

    def x(self, *command, check=True):
        if self.wayland:
            raise Failure("%s needs X11: mark the case \"x11_only\"" % command[0])
        result = subprocess.run(list(command), env=self.env(), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return result.stdout

    def find_window(self, title="Pellanova", timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title, check=False).split()
            if out:
                return out[0]
            time.sleep(0.1)
        raise Failure("no visible window titled %r" % title)

    def window_geometry(self, window):
        """Client area (width, height) in physical pixels and the window's name."""
        info = self.x("xwininfo", "-id", window)
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return int(fields["Width"]), int(fields["Height"])

    def window_title(self, window):
        return self.x("xdotool", "getwindowname", window).strip()

    def close_window(self, title="Pellanova"):
        """Asks the window manager to close the window, as the close button does."""
        if self.wm is None:
            raise Failure("closing a window needs the window manager: set \"wm\": true")
        self.x("wmctrl", "-c", title)

    def screenshot(self, path):
        self.x("import", "-window", "root", path)
        return path

    def shell_log(self):
        text = ""
        for log in self.log_files:
            log.flush()
            log.seek(0)
            text += log.read()
        return text

    # ---- tear-down ----

    def close(self):
        self.stop_shell()
        for process in self.processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        for process in (self.wm, self.xvfb, self.weston):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.server is not None:
            self.server.close()
        for log in self.log_files:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def parents():
    """The parent of every live process: {pid: parent pid}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                found[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
    return found


def shell_pid(h):
    """The shell's own process: a child of dbus-run-session that runs the shell's executable (its main
    thread has a name of its own, so the executable tells it)."""
    root = h.shell_process.pid
    executable = os.path.realpath(h.shell)
    for _ in range(100):
        for pid, parent in parents().items():
            if parent != root:
                continue
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == executable:
                    return pid
            except OSError:
                continue
        time.sleep(0.1)
    raise Failure("the shell's process was not found")


def status_mib(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1]) / 1024
    raise Failure("no %s for %d" % (name, pid))


def tree(root):
    """Process `root` and all its descendants (pids)."""
    children = {}
    for pid, parent in parents().items():
        children.setdefault(parent, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_pss_by_process(root):
    """Proportional set size of process `root` and each of its descendants: (pid, name, KiB) for each, shared
    pages counted once across the tree."""
    sizes = []
    for pid in tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                sizes.append((pid, name, sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))))
        except OSError:
            continue
    return sizes


def tree_pss_kib(root):
    """Proportional set size of process `root` and all its descendants, in KiB."""
    return sum(kib for _, _, kib in tree_pss_by_process(root))


def default_flow(h):
    h.start_shell()
    return h.expect_pass()
