// The page as the hundred-component benchmark opens it: opens the console's
// URL in chromium and prints "shown MS" once its diagram draws COUNT
// components that answer, MS from the opening. The page stays open, and
// watching, until SIGTERM. Exits 77 where there is no chromium.
// Usage: node many_load.js URL COUNT
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { chromiumArgs, findChromium } from './system.js';

const [url, count] = process.argv.slice(2);
if (!count) {
  console.error('usage: node many_load.js URL COUNT');
  process.exit(2);
}
if (!findChromium()) {
  console.error('no chromium');
  process.exit(77);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-many-'));
const browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
const end = async () => {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', end);
process.on('SIGINT', end);

const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 1000 });
const start = Date.now();
await page.goto(url);
await page.waitForFunction(
  (n) => document.querySelectorAll('#diagram g.node[data-status="ok"]').length >= n,
  { timeout: 30000, polling: 20 }, Number(count));
console.log(`shown ${Date.now() - start}`);
await new Promise(() => {});
