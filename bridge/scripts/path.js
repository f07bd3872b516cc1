// Path script: the platform's path separator and path-list delimiter.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }
});
