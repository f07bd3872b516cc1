// Event part of the main bridge script: the function through which the native side delivers an
// event to the page's listeners. `event` is { event, payload }; `ids` the listener ids to run, in order.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (event, ids) {
    const table = window['__internal_unstable_listeners_object_id__'];
    const listeners = (table && table[event.event]) || [];
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        event.id = id;
        window.__SHELL_INTERNALS__.runCallback(listener.handlerId, event);
      }
    }
  }
});
