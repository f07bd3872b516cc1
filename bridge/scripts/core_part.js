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

define('transformCallback', function (callback, once) {
  // An id still in use is drawn again: a second entry under it would take the first one's answers, and
  // the first would never hear. (Tens of thousands of calls in flight make a repeat likely.)
  let id;
  do {
    getRandomValues(idWord);
    id = idWord[0];
  } while (callbacks.has(id));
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
  return new Promise(function (resolve, reject) {
    const callback = internals.transformCallback(function (result) {
      resolve(result);
      internals.unregisterCallback(error);
    }, true);
    const error = internals.transformCallback(function (reason) {
      reject(reason);
      internals.unregisterCallback(callback);
    }, true);
    internals.ipc({ cmd, callback, error, payload, options });
  });
});
