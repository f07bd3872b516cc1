// Pattern part: the deeply frozen pattern object. Calls go straight from the page to the transport.
function deepFreeze(object) {
  for (const value of Object.values(object)) {
    if (value && typeof value === 'object') deepFreeze(value);
  }
  return Object.freeze(object);
}
Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', { value: deepFreeze(__TEMPLATE_pattern__) });
