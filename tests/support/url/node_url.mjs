// Parses URLs with Node.js's URL class for the differential test: reads a JSON array of
// {input, base} from the file named by the first argument and writes a JSON array with, for each
// entry, null when parsing fails or the components.
import { readFileSync } from 'node:fs';

const cases = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const names = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];
const results = cases.map(({ input, base }) => {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return Object.fromEntries(names.map((name) => [name, url[name]]));
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify(results));
