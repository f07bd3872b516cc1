// Dispatch part: `ipc` passes each call message to the page-side sender (the brownfield pattern).
const pattern = window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern;
Object.defineProperty(window.__SHELL_INTERNALS__, 'ipc', {
  value: Object.freeze(function (message) {
    if (pattern === 'brownfield') window.__SHELL_INTERNALS__.postMessage(message);
  })
});
