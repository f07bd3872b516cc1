// Metadata script: the labels of the web view's window and of the web view itself.
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ }
  }
});
