// Times Node's `new URL()` over the URL set of bench_url (benchmarks/url_set.txt) and prints the mean
// CPU time per URL in nanoseconds: `node benchmarks/url_node.mjs [seconds]`. bench_url runs it to set
// both figures side by side.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const file = join(dirname(fileURLToPath(import.meta.url)), 'url_set.txt');
const cases = readFileSync(file, 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => line.split('\t'));
const seconds = Number(process.argv[2] ?? 2);

function round() {
  let total = 0;
  for (const [input, base] of cases) {
    try {
      total += (base === undefined ? new URL(input) : new URL(input, base)).href.length;
    } catch {
      total += 1;
    }
  }
  return total;
}

for (let i = 0; i < 2000; ++i) round();  // warm-up: let the JIT settle
// CPU time (user + system, microseconds) rather than wall time: the machine may be shared.
const cpu = () => { const { user, system } = process.cpuUsage(); return user + system; };
let rounds = 0;
let sink = 0;
const start = cpu();
let now = start;
while (now - start < seconds * 1e6) {
  for (let i = 0; i < 100; ++i) sink += round();
  rounds += 100;
  now = cpu();
}
const perUrl = ((now - start) * 1000) / (rounds * cases.length);
console.log(JSON.stringify({ ns_per_url: perUrl, urls: cases.length, rounds, sink }));
