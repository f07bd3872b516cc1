// Runs the Windows web view layer script (the file named by the first argument) in a fresh global with a
// stand-in chrome.webview, then plays a page that replaces every global and prototype member a naive
// forwarder would touch, and checks that posted text still reaches the engine, and only the engine; and
// that a document with an opaque origin says so before anything else.
// Prints "ok" or the failure, and exits 1 on failure.
'use strict';
const fs = require('fs');
const vm = require('vm');

// The layer script in a fresh global whose document has `origin`; returns what the engine and page got.
function run(origin) {
  const context = vm.createContext({});
  vm.runInContext(`
    var window = globalThis;
    var self = globalThis;
    var origin = ${JSON.stringify(origin)};
    var posted = [];
    var seen = [];
    window.chrome = { webview: { postMessage: function (text) { posted.push(text); } } };
  `, context);
  vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);
  return JSON.parse(vm.runInContext(`
    // The bridge's sender captures window.ipc.postMessage before any page script, as the engine runs it.
    var send = Function.prototype.call.bind(window.ipc.postMessage);
    // Then the page runs.
    function keep(args) {
      var out = [];
      for (var i = 0; i < args.length; i++) out.push(args[i]);
      seen.push(out);
    }
    Function.prototype.call = function () { keep(arguments); };
    Function.prototype.apply = function () { keep(arguments); };
    Function.prototype.bind = function () { keep(arguments); };
    String = function (value) { seen.push(value); return 'replaced'; };
    String.prototype.toString = function () { seen.push(this); return 'replaced'; };
    window.chrome.webview.postMessage = function (text) { seen.push(text); };
    try { window.ipc = null; } catch (e) {}
    try { window.ipc.postMessage = null; } catch (e) {}
    var replaced = window.ipc === null || window.ipc.postMessage === null;
    send(window.ipc, '{"__SHELL_INVOKE_KEY__":"secret"}');
    JSON.stringify({ posted: posted, seen: seen, replaced: replaced });
  `, context));
}

const failures = [];
const record = '{"__SHELL_INVOKE_KEY__":"secret"}';
// A document with an opaque origin says so first (its URL does not show it); another says nothing.
for (const [origin, expected] of [['https://app.pellanova.com', [record]],
                                  ['null', ['__SHELL_OPAQUE_ORIGIN__', record]]]) {
  const { posted, seen, replaced } = run(origin);
  if (JSON.stringify(posted) !== JSON.stringify(expected)) {
    failures.push(origin + ': the engine got ' + JSON.stringify(posted));
  }
  if (JSON.stringify(seen).includes('secret')) failures.push(origin + ': page code was handed ' + JSON.stringify(seen));
  if (replaced) failures.push(origin + ': the page replaced window.ipc');
}
console.log(failures.length ? failures.join('\n') : 'ok');
process.exit(failures.length ? 1 : 0);
