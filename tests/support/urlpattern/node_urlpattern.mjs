// Runs URL pattern cases through npm's urlpattern-polyfill for the differential test.
// Usage: node node_urlpattern.mjs <polyfill module file> <cases.json>
// Each case is {pattern: [constructor arguments], inputs: [exec arguments] or absent}; the output is
// a JSON array with, per case, {error: message} when construction throws, or the pattern's component
// strings, hasRegExpGroups, and the result of exec(): null, "error" when it throws, or each
// component's input and groups (undefined groups as null).
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const { URLPattern } = await import(pathToFileURL(process.argv[2]).href);
const cases = JSON.parse(readFileSync(process.argv[3], "utf8"));
const components = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];

const results = cases.map(({ pattern, inputs }) => {
  let p;
  try {
    p = new URLPattern(...pattern);
  } catch (e) {
    return { error: String(e && e.message) };
  }
  const out = { components: {}, hasRegExpGroups: p.hasRegExpGroups };
  for (const c of components) out.components[c] = p[c];
  if (inputs === undefined) return out;
  let match;
  try {
    match = p.exec(...inputs);
  } catch (e) {
    out.exec = "error";
    return out;
  }
  if (match === null) {
    out.exec = null;
    return out;
  }
  out.exec = {};
  for (const c of components) {
    const groups = {};
    for (const [k, v] of Object.entries(match[c].groups)) groups[k] = v === undefined ? null : v;
    out.exec[c] = { input: match[c].input, groups };
  }
  return out;
});
process.stdout.write(JSON.stringify(results));
