// A picture of a running console for the README: opens the URL that rtc
// console printed, plots the first arm's joints of the plant's q_cur_out
// over 10 s, and saves the page as PNG once the plot has filled.
// Usage: node console/tests/screenshot.js URL OUT.png
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { chromiumArgs, findChromium } from './system.js';

const [url, out] = process.argv.slice(2);
if (!url || !out) {
  console.error('usage: node screenshot.js URL OUT.png');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-shot-'));
const browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 960 });
  await page.goto(url);
  await page.waitForSelector('.node[data-path$="PlantSim0.rtc"]');
  const port = await page.$eval('.node[data-path$="PlantSim0.rtc"]', (e) => `${e.dataset.path}:q_cur_out`);
  await page.evaluate((p) => window.consoleAddPlot(p, 'r_shoulder_pitch, r_shoulder_roll, r_shoulder_yaw, r_elbow_pitch', 10), port);
  await page.$eval(`#tree li.component[data-path$="Tabrimon_controller0.rtc"] > span`, (e) => e.click());
  await new Promise((r) => setTimeout(r, 9000));
  await page.screenshot({ path: out, fullPage: true });
  console.log(out);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
