// Core part: convertFileSrc, the page's callback registry and invoke.
const internals = window.__SHELL_INTERNALS__;
const schemePrefix = __TEMPLATE_scheme_prefix__;
const schemeSuffix = __TEMPLATE_scheme_suffix__;
const encode = encodeURIComponent;
const cryptoObject = window.crypto;
const getRandomValues = cryptoObject.getRandomValues.bind(cryptoObject);
const callbacks = new Map();
// One array to draw ids into: a new one each time costs an allocation of its buffer per id.
const idWord = new Uint32Array(1);

function define(name, value) {
  Object.defineProperty(internals, name, { value });
}

define('convertFileSrc', function (filePath, protocol = 'asset') {
  return schemePrefix + protocol + schemeSuffix + encode(filePath);
});

// A fresh id: one still in use is drawn again, since a second entry under it would take the first one's
// answers and the first would never hear. (Tens of thousands of calls in flight make a repeat likely.)
function freshId() {
  let id;
  do {
    getRandomValues(idWord);
    id = idWord[0];
  } while (callbacks.has(id));
  return id;
}

define('transformCallback', function (callback, once) {
  const id = freshId();
  callbacks.set(id, (data) => {
    if (once) callbacks.delete(id);
    return callback ? callback(data) : undefined;
  });
  return id;
});

define('unregisterCallback', function (id) {
  callbacks.delete(id);
});

define('runCallback', function (id, data) {
  const callback = callbacks.get(id);
  if (callback) {
    callback(data);
  } else {
    console.warn('[Shell] Couldn\'t find callback id ' + id + '. This might happen when the page was reloaded ' +
      'while the native side was still running an asynchronous operation.');
  }
});

define('callbacks', callbacks);

define('invoke', function (cmd, payload = {}, options) {
  // The call's two entries, each removing both when it is answered. Made here rather than through
  // transformCallback: one closure per entry is what a call costs at tens of thousands a second.
  return new Promise(function (resolve, reject) {
    const callback = freshId();
    callbacks.set(callback, (result) => {
      callbacks.delete(callback);
      callbacks.delete(error);
      resolve(result);
    });
    const error = freshId();
    callbacks.set(error, (reason) => {
      callbacks.delete(error);
      callbacks.delete(callback);
      reject(reason);
    });
    internals.ipc({ cmd, callback, error, payload, options });
  });
});
