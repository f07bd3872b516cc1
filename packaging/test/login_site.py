"""Stands in for the hosted application's login page during the package tests.

Serves, over HTTPS, a page at the application URL's path that asks the shell which installer it was
packaged for and its version, and posts the answer back with what the page finds of an earlier sign-in:
the cookie its request carried and the item of its local storage (null where none). The page's answer
gives the program a persistent cookie and stores an item in its local storage, both holding the token,
as a sign-in would. Prints the report (one JSON line) and exits 0 once it arrives, 1 when nothing arrives
in time. Standard library only.

Usage: login_site.py --bind ADDRESS --port N --path /auth/login --cert FILE --key FILE --token T --timeout S
"""
import argparse
import http.cookies
import http.server
import json
import ssl
import sys
import threading

COOKIE = "pellanova-session"
PAGE = """<!doctype html>
<meta charset="utf-8">
<title>Pellanova package check</title>
<script>
(async () => {
  let report;
  try {
    const call = (command) => window.__SHELL_INTERNALS__.invoke(command);
    report = {bundle_type: await call('plugin:app|bundle_type'), name: await call('plugin:app|name'),
              version: await call('plugin:app|version'), cookie: COOKIE_SEEN,
              storage: localStorage.getItem('pellanova-session')};
    localStorage.setItem('pellanova-session', TOKEN);
  } catch (e) {
    report = {error: String(e && e.message || e)};
  }
  await fetch('/__result', {method: 'POST', body: JSON.stringify(report)});
})();
</script>
"""


def main():
    parser = argparse.ArgumentParser()
    for option in ("--bind", "--path", "--cert", "--key", "--token"):
        parser.add_argument(option, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    arrived = threading.Event()
    result = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.split("?")[0] != args.path:
                self.send_error(404)
                return
            jar = http.cookies.SimpleCookie(self.headers.get("Cookie", ""))
            seen = jar[COOKIE].value if COOKIE in jar else None
            page = PAGE.replace("COOKIE_SEEN", json.dumps(seen)).replace("TOKEN", json.dumps(args.token)).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.send_header("Set-Cookie", "%s=%s; Max-Age=2592000; Path=/; Secure; HttpOnly" % (COOKIE, args.token))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.send_response(204)
            self.end_headers()
            if self.path == "/__result":
                result.update(json.loads(body))
                arrived.set()

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("serving https://%s:%d%s" % (args.bind, args.port, args.path), file=sys.stderr, flush=True)
    if not arrived.wait(args.timeout):
        print("no answer from the page within %g s" % args.timeout, file=sys.stderr)
        return 1
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
