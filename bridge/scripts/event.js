// Event script: page code calls unregisterListener when it drops a listener, before it sends
// `unlisten`. The listener object stays in the page table; only its callback leaves the registry.
Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: function (event, eventId) {
      const table = window['__internal_unstable_listeners_object_id__'];
      const listeners = table && table[event];
      if (!listeners) return;
      const listener = listeners[eventId];
      if (listener) window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
    }
  }
});
