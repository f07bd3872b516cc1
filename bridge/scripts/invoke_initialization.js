// Invoke initialization script: the page-side sender of calls. The invoke key lives only in local
// constants below; it is never stored in a property and never appears in the text of a function.
(function () {
  'use strict';
  // Where the backend offers them, natives of this document's own (postMessage, the reply route's call, a
  // fetch no page code has touched), taken before anything else and deleted before any page script runs.
  // A property read and a delete on the window run no page code, and no page knows the name.
  const nativesName = __TEMPLATE_natives_name__;
  const natives = nativesName !== null ? window[nativesName] : undefined;
  if (nativesName !== null) delete window[nativesName];
  const __SHELL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const ipcBase = __TEMPLATE_ipc_base__;
  // Commands whose named top-level members the native side takes as bytes.
  const byteArrayMembers = __TEMPLATE_byte_array_members__;
  const bytesJsonType = __TEMPLATE_bytes_json_type__;
  // The answer type of an array of byte values carried as bytes.
  const byteArrayType = __TEMPLATE_byte_array_type__;
  const contentTypeJson = 'application/json';

  // Everything a call touches is captured now, before any script of the document runs, so that page code
  // that later replaces a global or a prototype member never sees a call's headers or record. A window the
  // engine kept from an earlier document (a frame's initial empty window, for a same-origin page) may
  // hold another document's replacements already: so the key goes only into texts joined with `+`, into
  // records made as literals without a prototype, and to the backend's natives where it has them.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getPrototypeOf = Object.getPrototypeOf;
  const nativeFetch = natives && natives.fetch ? natives.fetch : window.fetch.bind(window);
  // Whether the bytes that fetch reads are this document's own values (its script world's), handed to
  // the page as they are; a backend's fetch of another world has them copied first.
  const fetchOfPageWorld = !(natives && natives.fetch) || natives.fetchOfPageWorld === true;
  const then = uncurry(Promise.prototype.then);
  const stringify = JSON.stringify;
  const NativeHeaders = window.Headers;
  const headersForEach = uncurry(NativeHeaders.prototype.forEach);
  const headersGet = uncurry(NativeHeaders.prototype.get);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  const encode = encodeURIComponent;
  const create = Object.create;
  const assign = Object.assign;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const NativeArray = Array;
  const arrayFill = uncurry(Array.prototype.fill);
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const mapEntries = uncurry(Map.prototype.entries);
  const NativeUint8Array = Uint8Array;
  const NativeArrayBuffer = ArrayBuffer;
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const objectKeys = Object.keys;
  const typedArraySet = uncurry(getPrototypeOf(Uint8Array.prototype).set);
  const typedArrayByteLength = uncurry(getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), 'byteLength').get);
  const utf8Encode = uncurry(TextEncoder.prototype.encode);
  const utf8 = new TextEncoder();
  // Brand checks through the intrinsics' own getters: `instanceof` would hand the value (the call's record
  // among them) to a page's Symbol.hasInstance.
  const mapSize = uncurry(getOwnPropertyDescriptor(Map.prototype, 'size').get);
  const typedArrayTag = uncurry(getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get);
  const bufferByteLength = uncurry(getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get);
  const getRandomValues = uncurry(Crypto.prototype.getRandomValues);
  const nativeCrypto = window.crypto;
  const NativeUint32Array = Uint32Array;
  const numberToString = uncurry(Number.prototype.toString);
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  const ipc = window.ipc;
  const ipcPost = natives && natives.post ? natives.post
    : ipc && ipc.postMessage ? ((post) => (text) => post(ipc, text))(uncurry(ipc.postMessage)) : null;
  const ipcCall = natives && natives.call && natives.replies ? natives.call : null;
  const parse = JSON.parse;
  const reportError = window.reportError.bind(window);
  const internals = window.__SHELL_INTERNALS__;

  // The fallback flag: set once the custom scheme failed; later calls of this document take the message route.
  let customProtocolIpcBlocked = false;
  // Set once the reply route failed; later calls of this document take the other routes.
  let replyRouteBlocked = false;
  // Calls whose JSON text is at most this long take the reply route where the backend offers it.
  const replyRouteLimit = __TEMPLATE_reply_route_limit__;

  // Brand checks throw for other values, and a throw costs microseconds (the engine records its stack), so
  // primitives and values whose prototype is Object.prototype, Array.prototype or null (what a page's
  // arguments nearly always are) are answered without one.
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;
  function isOrdinary(value) {
    if (typeof value !== 'object' || value === null) return true;
    const prototype = getPrototypeOf(value);
    return prototype === objectPrototype || prototype === arrayPrototype || prototype === null;
  }
  function isMap(value) {
    if (isOrdinary(value)) return false;
    try { mapSize(value); return true; } catch (_) { return false; }
  }
  function isArrayBuffer(value) {
    if (isOrdinary(value)) return false;
    try { bufferByteLength(value); return true; } catch (_) { return false; }
  }

  function replacer(_key, value) {
    if (typeof value !== 'object' || value === null) return value;
    if (isMap(value)) return fromEntries(mapEntries(value));
    if (typedArrayTag(value) === 'Uint8Array') return arrayFrom(value);
    if (isArrayBuffer(value)) return arrayFrom(new NativeUint8Array(value));
    if ('__SHELL_TO_IPC_KEY__' in value) return value.__SHELL_TO_IPC_KEY__();
    return value;
  }

  // Whether JSON.stringify needs the replacer for a value: true as soon as the walk meets a value the
  // replacer changes (or one it does not look into: toJSON, deep or cyclic nesting). Without such values
  // the engine's own JSON.stringify writes the same text many times faster (one replacer call a number).
  function needsReplacer(value, depth) {
    if (typeof value !== 'object' || value === null) return false;
    if (depth > 64 || typeof value.toJSON === 'function') return true;
    if (isArray(value)) {
      // The replacer hands an array with the page's hook to it, as any other object.
      if ('__SHELL_TO_IPC_KEY__' in value) return true;
      for (let i = 0; i < value.length; i++) {
        const item = value[i];
        if (typeof item === 'object' && item !== null && needsReplacer(item, depth + 1)) return true;
      }
      return false;
    }
    if (isMap(value) || typedArrayTag(value) !== undefined || isArrayBuffer(value) ||
        '__SHELL_TO_IPC_KEY__' in value) return true;
    const keys = objectKeys(value);
    for (let i = 0; i < keys.length; i++) {
      const item = value[keys[i]];
      if (typeof item === 'object' && item !== null && needsReplacer(item, depth + 1)) return true;
    }
    return false;
  }
  function toJson(value) {
    return needsReplacer(value, 0) ? stringify(value, replacer) : stringify(value);
  }

  // The array of numbers that a byte-array answer stands for. Filled first, so that every index is the
  // array's own (no setter of a page's Array.prototype is called) and the engine stores it densely.
  function byteValues(buffer) {
    const bytes = new NativeUint8Array(buffer);
    const length = typedArrayByteLength(bytes);
    const values = arrayFill(new NativeArray(length), 0);
    for (let i = 0; i < length; i++) values[i] = bytes[i];
    return values;
  }

  // An answer's bytes in an ArrayBuffer of this document: a copy when the fetch is of another world.
  // Either way a value that is no ArrayBuffer throws here (the call then goes the other way).
  function ownBuffer(buffer) {
    const length = bufferByteLength(buffer);
    if (fetchOfPageWorld) return buffer;
    const copy = new NativeArrayBuffer(length);
    typedArraySet(new NativeUint8Array(copy), new NativeUint8Array(buffer), 0);
    return copy;
  }

  // The bytes of a Uint8Array or ArrayBuffer, else null.
  function bytesOf(value) {
    if (typeof value !== 'object' || value === null) return null;
    if (typedArrayTag(value) === 'Uint8Array') return value;
    return isArrayBuffer(value) ? new NativeUint8Array(value) : null;
  }

  // A body of JSON text with the byte members of the command's arguments carried as bytes: the JSON text
  // gives each such member its byte count, and the bytes follow a NUL, in the same order. Null when the
  // call carries no member that way.
  function bytesBody(cmd, payload) {
    if (!hasOwn(byteArrayMembers, cmd) || typeof payload !== 'object' || payload === null || isArray(payload) ||
        isView(payload) || isArrayBuffer(payload) || isMap(payload) || typeof payload.toJSON === 'function' ||
        '__SHELL_TO_IPC_KEY__' in payload) return null;
    const members = byteArrayMembers[cmd];
    const copy = assign(create(null), payload);
    const parts = [];
    let total = 0;
    for (let i = 0; i < members.length; i++) {
      const name = members[i];
      if (!hasOwn(copy, name)) continue;
      const bytes = bytesOf(copy[name]);
      if (bytes === null) return null;
      const length = typedArrayByteLength(bytes);
      copy[name] = length;
      parts[parts.length] = bytes;
      total += length;
    }
    if (parts.length === 0) return null;
    const text = utf8Encode(utf8, toJson(copy));
    const body = new NativeUint8Array(typedArrayByteLength(text) + 1 + total);
    typedArraySet(body, text, 0);
    let at = typedArrayByteLength(text) + 1;
    for (let i = 0; i < parts.length; i++) {
      typedArraySet(body, parts[i], at);
      at += typedArrayByteLength(parts[i]);
    }
    return body;
  }

  // This document's routing token: announced over the message route (where the engine names the posting
  // document) and sent with every call of the HTTP route, so that answers, events and channel messages
  // reach this document only.
  const documentToken = (function () {
    const words = new NativeUint32Array(4);
    getRandomValues(nativeCrypto, words);
    let text = '';
    for (let i = 0; i < 4; i++) text += numberToString(words[i] + 0x100000000, 16) + '.';
    return text + 'd';
  })();
  if (ipcPost) ipcPost('__SHELL_DOCUMENT__:' + documentToken);

  // The call's body for the HTTP route: [content type, body].
  function httpBody(cmd, payload) {
    if (isArrayBuffer(payload) || isView(payload) || isArray(payload)) {
      return ['application/octet-stream', isArray(payload) ? new NativeUint8Array(payload) : payload];
    }
    const bytes = bytesBody(cmd, payload);
    return bytes !== null ? [bytesJsonType, bytes] : [contentTypeJson, toJson(payload)];
  }

  // The message record's JSON text, the payload given as its JSON text (none: a record without one).
  // A call without options of its own (nearly every call) has its text put together from parts, with no
  // objects made for it; the text is the same as the record's.
  // The key's JSON text is the key in quotes (its Z85 characters need no escape).
  const keyPart = ',"__SHELL_INVOKE_KEY__":"' + __SHELL_INVOKE_KEY__ + '"';
  function recordText(message, payloadText) {
    const { cmd, callback, error, options } = message;
    let text;
    if ((options === undefined || options === null) && typeof cmd === 'string' && typeof callback === 'number' &&
        typeof error === 'number') {
      text = '{"cmd":' + stringify(cmd) + ',"callback":' + stringify(callback) + ',"error":' + stringify(error) +
        ',"options":{"customProtocolIpcBlocked":' + customProtocolIpcBlocked + '}' + keyPart;
    } else {
      const copy = assign(create(null), options);
      copy.customProtocolIpcBlocked = customProtocolIpcBlocked;
      const record = { __proto__: null, cmd, callback, error, options: copy };
      text = stringify(record);
      text = stringSlice(text, 0, text.length - 1) + keyPart;
    }
    return payloadText === undefined ? text + '}' : text + ',"payload":' + payloadText + '}';
  }

  // The reactions of a promise settled in a function that native code called (an answer of the reply
  // route) wait for a later turn of the event loop, where the engine runs them as soon as a script of its
  // own returns: a node filter is one, called by the engine the way it calls a listener, but it sets no
  // window.event and hands no value to the page. Its iterator's root, a lone text node, is visited once
  // forwards, once backwards and so on, each visit one call of the filter. That is done for the answer of
  // the last call of the route still waiting: with more of them on their way, the reactions of several
  // answers run together a turn later, as any answer's did before, without a visit for each.
  const reactionsIterator = uncurry(Document.prototype.createNodeIterator)(
    document, uncurry(Document.prototype.createTextNode)(document, ''), 0xFFFFFFFF, () => 1);
  const iteratorNext = uncurry(NodeIterator.prototype.nextNode);
  const iteratorPrevious = uncurry(NodeIterator.prototype.previousNode);
  let reactionsForwards = true;
  let replyCallsPending = 0;  // calls of the reply route not answered yet
  // Each waiting call of the reply route under its number (the natives hand the reply back with it), as
  // [message, payload text, callback id, error id], the ids as they were when it was sent. The record has
  // no prototype, so that looking a call up runs no page code.
  const replyCalls = { __proto__: null };
  let lastReplyNumber = 0;
  function runReactions() {
    try {
      // A visit within a visit (none is expected) throws; the reactions then run a turn later.
      if (reactionsForwards) iteratorNext(reactionsIterator);
      else iteratorPrevious(reactionsIterator);
      reactionsForwards = !reactionsForwards;
    } catch (_) {}
  }

  // A reply of the reply route: the answer, or null when the route failed (the call is sent again the
  // other way, as a failed HTTP call is).
  function replied(number, reply) {
    const waiting = replyCalls[number];
    if (waiting === undefined) return;
    delete replyCalls[number];
    --replyCallsPending;
    const message = waiting[0];
    if (reply === null) {
      console.warn('IPC reply route failed, the shell will now use the other routes instead');
      replyRouteBlocked = true;
      sendMessage(message, [contentTypeJson, waiting[1]]);
      return;
    }
    const kind = reply[0];
    if (kind === 'd') return;
    // A callback that throws is reported, not lost in the native call that handed the reply over.
    try {
      internals.runCallback(kind === 'o' ? waiting[2] : waiting[3], parse(stringSlice(reply, 1)));
    } catch (e) {
      reportError(e);
    }
    if (replyCallsPending === 0) runReactions();
  }
  if (ipcCall !== null) natives.replies(replied);

  // A call with a small JSON body and no headers of its own goes over the reply route; the answer comes
  // in the reply, or (large or bytes) as a channel message.
  function sendOverReplyRoute(message, payloadText) {
    let number = lastReplyNumber;
    do {
      number = number === 0xFFFFFFFF ? 1 : number + 1;
    } while (replyCalls[number] !== undefined);
    lastReplyNumber = number;
    replyCalls[number] = [message, payloadText, message.callback, message.error];
    ++replyCallsPending;
    ipcCall(recordText(message, payloadText), number);
  }

  function sendOverCustomProtocol(message, typedBody) {
    const { cmd, callback, error, options } = message;
    const contentType = typedBody[0];
    const body = typedBody[1];
    const headers = { __proto__: null };
    if (options && options.headers) {
      headersForEach(new NativeHeaders(options.headers), (value, name) => {
        headers[name] = value;
      });
    }
    headers['content-type'] = contentType;
    headers['shell-callback'] = '' + callback;
    headers['shell-error'] = '' + error;
    headers['shell-invoke-key'] = __SHELL_INVOKE_KEY__;
    headers['shell-document'] = documentToken;
    const init = { __proto__: null, method: 'POST', body, headers };

    const answered = then(nativeFetch(ipcBase + encode(cmd), init), (response) => {
      const responseHeaderList = responseHeaders(response);
      const id = headersGet(responseHeaderList, 'Shell-Response') === 'ok' ? callback : error;
      let type = headersGet(responseHeaderList, 'content-type') || '';
      const comma = stringIndexOf(type, ',');
      if (comma >= 0) type = stringSlice(type, 0, comma);
      // Read as text or bytes and made into values here: the response may come from the backend's fetch,
      // whose own values (of a script world of the bridge's) the page's callbacks never get.
      const read = type === 'application/json' ? then(responseText(response), parse)
        : type === 'text/plain' ? responseText(response)
        : then(responseArrayBuffer(response), type === byteArrayType ? byteValues : ownBuffer);
      return then(read, (data) => () => internals.runCallback(id, data));
    });
    // Only a failed fetch or body read falls back; a callback that throws is not a transport failure.
    then(answered, (deliver) => deliver(), (reason) => {
      console.warn('IPC custom protocol failed, the shell will now use the message channel instead', String(reason));
      customProtocolIpcBlocked = true;
      sendMessage(message, typedBody);
    });
  }

  function sendOverMessageChannel(message) {
    // A payload without JSON text (undefined, a function) leaves the record without one, as before.
    ipcPost(recordText(message, toJson(message.payload)));
  }

  // `typedBody` is the HTTP route's [content type, body] when already made.
  function sendMessage(message, typedBody) {
    if (ipcCall !== null && !replyRouteBlocked && typedBody === undefined &&
        !(message.options && message.options.headers)) {
      typedBody = httpBody(message.cmd, message.payload);
      const body = typedBody[1];
      if (typedBody[0] === contentTypeJson && body !== undefined && body.length <= replyRouteLimit) {
        return sendOverReplyRoute(message, body);
      }
    }
    if (customProtocolIpcBlocked) sendOverMessageChannel(message);
    else sendOverCustomProtocol(message, typedBody || httpBody(message.cmd, message.payload));
  }

  void osName;
  void fetchChannelDataCommand;
  Object.defineProperty(internals, 'postMessage', { value: (message) => sendMessage(message) });
})();
