// The cases, run on each route given as [name, options]; answers are [how, value] pairs.
const settle = (promise) => Promise.race([
  promise.then((v) => ['resolved', v], (e) => ['rejected', String(e)]),
  new Promise((resolve) => setTimeout(() => resolve(['open']), 3000))]);

export async function checks(I, routes) {
  const echo = (value, options) => I.invoke('plugin:bench|echo', { value }, options);
  const hooked = () => {
    const list = [1, 2];
    list.__SHELL_TO_IPC_KEY__ = () => 'hooked';
    return list;
  };
  const outcomes = {};
  for (const [route, options] of routes) {
    outcomes[route] = {
      hooked: await echo({ list: hooked(), nested: [hooked()] }, options),
      hookedWithMap: await echo({ list: hooked(), nested: [hooked()], map: new Map([['a', 1]]) }, options),
      pair: await settle(echo('a\ud83d\ude00b', options)),
      high: await settle(echo('a\ud800b', options)),
      low: await settle(echo(['\udc00'], options)),
      key: await settle(echo({ ['k\udbff']: 1 }, options)),
    };
  }
  return outcomes;
}
