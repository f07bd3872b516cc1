// Base script: the shell flag, and the bridge object with its plugin table unless a script already made it.
Object.defineProperty(window, 'isShell', { value: true });
if (!window.__SHELL_INTERNALS__) {
  Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } });
}
