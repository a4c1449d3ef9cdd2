// The page of the soak run: opens a running console's URL in headless
// chromium and plots three of the loop's ports (all 23 entries, 10 s
// windows) until it is stopped (SIGINT or SIGTERM).
// Usage: node console/tests/soak-page.js URL
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { chromiumArgs, findChromium } from './system.js';

const url = process.argv[2];
if (!url) {
  console.error('usage: node soak-page.js URL');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-soak-'));
const browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
const stop = async () => {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
const page = await browser.newPage();
await page.goto(url);
await page.waitForSelector('.node[data-path$="PlantSim0.rtc"]');
await page.waitForSelector('.node[data-path$="Tabrimon_controller0.rtc"]');
const plant = await page.$eval('.node[data-path$="PlantSim0.rtc"]', (e) => e.dataset.path);
const controller = await page.$eval('.node[data-path$="Tabrimon_controller0.rtc"]', (e) => e.dataset.path);
for (const port of [`${plant}:q_cur_out`, `${controller}:q_ref_out`, `${controller}:dq_ref_out`]) {
  await page.evaluate((p) => window.consoleAddPlot(p, '0-22', 10), port);
}
console.log('soak-page: plotting three ports');
