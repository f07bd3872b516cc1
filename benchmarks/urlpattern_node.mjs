// Times npm's urlpattern-polyfill `test(url)` over the pairs of bench_urlpattern
// (benchmarks/urlpattern_set.txt), patterns constructed once, and prints the mean CPU time per match
// in nanoseconds: `node benchmarks/urlpattern_node.mjs <polyfill module file> [seconds]`.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const { URLPattern } = await import(pathToFileURL(process.argv[2]).href);
const file = join(dirname(fileURLToPath(import.meta.url)), 'urlpattern_set.txt');
const pairs = readFileSync(file, 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => line.split('\t'))
  .map(([pattern, url]) => [new URLPattern(pattern), url]);
const seconds = Number(process.argv[3] ?? 2);

function round() {
  let matched = 0;
  for (const [pattern, url] of pairs) if (pattern.test(url)) ++matched;
  return matched;
}

for (let i = 0; i < 500; ++i) round();  // warm-up: let the JIT settle
// CPU time (user + system, microseconds) rather than wall time: the machine may be shared.
const cpu = () => { const { user, system } = process.cpuUsage(); return user + system; };
let rounds = 0;
let matched = 0;
const start = cpu();
let now = start;
while (now - start < seconds * 1e6) {
  for (let i = 0; i < 20; ++i) matched += round();
  rounds += 20;
  now = cpu();
}
const perMatch = ((now - start) * 1000) / (rounds * pairs.length);
console.log(JSON.stringify({ ns_per_match: perMatch, pairs: pairs.length, matched: matched / rounds }));
