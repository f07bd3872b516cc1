// Drag script: a press of the main button on an element marked data-shell-drag-region starts moving the
// window; a double click toggles maximisation.
(function () {
  const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (clickableTags.includes(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.includes(role);
  }

  function isDragRegion(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!(element instanceof HTMLElement)) continue;
      const value = element.getAttribute('data-shell-drag-region');
      if (value === null) {
        if (isClickable(element)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return i === 0;
    }
    return false;
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    window.__SHELL_INTERNALS__.invoke('plugin:window|' + command);
  });
})();
