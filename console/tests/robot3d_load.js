// The 3D view as a load for the console's benchmark: opens the page that
// rtc console serves in chromium, drives the view from the given ports and
// keeps it drawing at the page's frame rate. Prints "ready" once values
// arrive, then every half second the totals since then: "frames F rendered
// R" (frames of values the view took, scenes it drew). Ends on SIGTERM.
// Exits 77 where there is no chromium.
// Usage: node robot3d_load.js URL CURRENT TARGET POSE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { chromiumArgs, findChromium } from './system.js';

const [url, current, target, pose] = process.argv.slice(2);
if (!pose) {
  console.error('usage: node robot3d_load.js URL CURRENT TARGET POSE');
  process.exit(2);
}
if (!findChromium()) {
  console.error('no chromium');
  process.exit(77);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-load-'));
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
await page.goto(url);
await page.waitForFunction(() => window.consoleRobot && window.consoleRobot.view.model, { timeout: 15000 });
await page.evaluate((ports) => window.consoleRobot.choose(ports), { current, target, pose });
const counts = () => page.evaluate(() => {
  const { view } = window.consoleRobot;
  const feeds = Object.values(view.subscriptions);
  return { frames: Math.min(...feeds.map((f) => f.frames)), rendered: view.rendered };
});
for (;;) {
  const c = await counts();
  if (c.frames > 0) break;
  await new Promise((r) => setTimeout(r, 100));
}
const start = await counts();
console.log('ready');
for (;;) {
  await new Promise((r) => setTimeout(r, 500));
  const c = await counts();
  console.log(`frames ${c.frames - start.frames} rendered ${c.rendered - start.rendered}`);
}
