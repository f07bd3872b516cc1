// What the bridge gives a page: commands, live window state through events, a native menu.
(function () {
  const $ = (id) => document.getElementById(id);
  const shell = window.__SHELL_INTERNALS__;
  const log = (text) => {
    const item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString() + '  ' + text;
    $('log').prepend(item);
  };
  const show = (id, value) => { $(id).textContent = value; };
  const size = (s) => s.width + ' \u00d7 ' + s.height + ' px';

  const prefersDark = matchMedia('(prefers-color-scheme: dark)');
  const pageTheme = () => (prefersDark.matches ? 'dark' : 'light') + ' (page preference)';
  prefersDark.addEventListener('change', () => { log('page colour scheme: ' + pageTheme()); });

  if (!shell) {
    show('where', 'Not running inside the shell: open this page with tools/run.');
    show('theme', pageTheme());
    return;
  }
  show('where', 'Running inside the shell (window "' + shell.metadata.currentWindow.label + '").');

  const invoke = (command, args) => shell.invoke(command, args || {});
  const attempt = (promise, onValue) => promise.then(onValue, (error) => log('error: ' + error));
  const listen = (event, handler) =>
    attempt(invoke('plugin:event|listen', {event, target: {kind: 'Any'}, handler: shell.transformCallback(handler)}),
            () => {});

  attempt(invoke('plugin:window|inner_size'), (s) => show('size', size(s)));
  attempt(invoke('plugin:window|scale_factor'), (f) => show('scale', String(f)));
  attempt(invoke('plugin:window|outer_position'), (p) => show('position', p.x + ', ' + p.y));
  attempt(invoke('plugin:window|theme'), (t) => show('theme', t + ' \u2014 ' + pageTheme()));
  attempt(invoke('plugin:window|is_focused'), (f) => show('focused', f ? 'yes' : 'no'));
  attempt(invoke('plugin:app|name'), (n) => show('app-name', n));
  attempt(invoke('plugin:app|version'), (v) => show('app-version', v));
  attempt(invoke('plugin:path|resolve_directory', {directory: 21}), (p) => show('home', p));

  listen('shell://resize', (e) => { show('size', size(e.payload)); log('resize ' + size(e.payload)); });
  listen('shell://move', (e) => { show('position', e.payload.x + ', ' + e.payload.y); log('move'); });
  listen('shell://focus', () => { show('focused', 'yes'); log('focus'); });
  listen('shell://blur', () => { show('focused', 'no'); log('blur'); });
  listen('shell://scale-change', (e) => { show('scale', String(e.payload.scaleFactor)); log('scale change'); });
  listen('shell://theme-changed', (e) => { show('theme', e.payload + ' \u2014 ' + pageTheme()); log('theme ' + e.payload); });
  listen('shell://drag-drop', (e) => log('dropped: ' + e.payload.paths.join(', ')));

  $('maximize').addEventListener('click', () => attempt(invoke('plugin:window|toggle_maximize'), () => {}));

  const picks = shell.transformCallback((message) => log('menu pick: ' + JSON.stringify(message)));
  $('menu').addEventListener('click', (event) => {
    attempt(invoke('plugin:menu|new', {
      kind: 'Menu',
      options: {items: [{id: 'hello', text: 'Say hello'}, {id: 'theme', text: 'Which theme?'}, {item: 'Separator'},
                        {item: 'SelectAll'}]},
      handler: '__CHANNEL__:' + picks,
    }), ([rid]) => attempt(invoke('plugin:menu|popup', {
      rid, kind: 'Menu', at: {Logical: {x: event.clientX, y: event.clientY}}}), () => {}));
  });
})();
