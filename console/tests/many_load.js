// The page as the hundred-component benchmark opens it: opens the console's
// URL in chromium and prints "shown MS" once its diagram draws COUNT
// components that answer, MS from the opening. The page stays open, and
// watching, until SIGTERM. Exits 77 where there is no chromium.
// Usage: node many_load.js URL COUNT
import { loadPage } from './system.js';

const [url, count] = process.argv.slice(2);
if (!count) {
  console.error('usage: node many_load.js URL COUNT');
  process.exit(2);
}
const page = await loadPage();
const start = Date.now();
await page.goto(url);
await page.waitForFunction(
  (n) => document.querySelectorAll('#diagram g.node[data-status="ok"]').length >= n,
  { timeout: 30000, polling: 20 }, Number(count));
console.log(`shown ${Date.now() - start}`);
await new Promise(() => {});
