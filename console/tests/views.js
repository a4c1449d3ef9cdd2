// Pictures of each view of a running console, for the documentation: opens
// the URL that rtc console printed and saves one PNG per view in DIR
// (default docs/console): the naming tree with the diagram, a live plot of
// the first arm, the controller's panel at its configuration and at its
// execution context, the connect form (dragged from the controller's
// dq_ref_out to the plant's dq_ref_in and cancelled, so nothing changes), a
// manager's pane (when the naming tree holds a manager), a loop system file
// opened (when the console's systems folder holds a loop-*.yaml) and the
// robot in 3D. A view the system does not offer is left out with a line on
// stderr.
// Usage: node console/tests/views.js URL [DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { chromiumArgs, dragToConnect, findChromium, source, until } from './system.js';

const [url, dir = path.join(source, 'docs/console')] = process.argv.slice(2);
if (!url) {
  console.error('usage: node views.js URL [DIR]');
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const controller = '.node[data-path$="Tabrimon_controller0.rtc"]';
const plant = '.node[data-path$="PlantSim0.rtc"]';

fs.mkdirSync(dir, { recursive: true });
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-views-'));
const browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
try {
  const page = await browser.newPage();
  // The page laid out for a wide screen, its pictures 1200 by 800.
  await page.setViewport({ width: 1600, height: 1067, deviceScaleFactor: 0.75 });
  await page.goto(url);
  await page.waitForSelector(controller);
  await page.waitForSelector(plant);
  const controllerPath = await page.$eval(controller, (e) => e.dataset.path);
  const plantPath = await page.$eval(plant, (e) => e.dataset.path);

  // The top of the page as it stands, or one element of it.
  const save = async (name, element) => {
    const file = path.join(dir, name);
    if (element) await (await page.$(element)).screenshot({ path: file });
    else await page.screenshot({ path: file });
    console.log(file);
  };
  const top = () => page.evaluate(() => window.scrollTo(0, 0));

  // The diagram has settled once its layout has placed the boxes.
  await sleep(2000);
  await save('naming-diagram.png');

  await page.$eval(`#tree li.component[data-path="${controllerPath}"] > span`, (e) => e.click());
  await page.waitForSelector('#panel table[data-figures="0"] tr');
  await page.waitForSelector('#conf table input');
  await page.$eval('#panel', (e) => { e.scrollTop = 0; });
  await sleep(1500);
  await save('execution-context.png');
  await page.$eval('#conf', (e) => e.scrollIntoView());
  await top();
  await save('component-configuration.png');
  await page.$eval('#panel', (e) => { e.scrollTop = 0; });

  // The connect form, as a drag from an out-port to an in-port opens it.
  await dragToConnect(page, `${controllerPath}:dq_ref_out`, `${plantPath}:dq_ref_in`);
  await save('connect-form.png');
  await page.$eval('#connect-dialog', (d) => d.close('cancel'));

  const manager = await page.$('#tree li.manager > span');
  if (manager) {
    await manager.click();
    await page.waitForSelector('#managers .manager h4');
    await save('manager.png', '#managers');
  } else {
    console.error('views: no manager in the naming tree: manager.png left out');
  }

  await page.focus('#sys-name');
  const files = await until('the systems folder listed', () => page.evaluate(() => {
    const hint = document.querySelector('#systems .hint').textContent;
    return hint && [...document.querySelectorAll('#sys-files option')].map((o) => o.value);
  }));
  const loop = files.find((f) => /^loop-.*\.yaml$/.test(f));
  if (loop) {
    await page.type('#sys-name', loop);
    await page.click('#sys-open');
    await page.waitForSelector('#sys-lines li');
    await save('system-file.png', '#work-pane');
  } else {
    const folder = await page.$eval('#systems .hint', (e) => e.textContent.trim());
    console.error(`views: no loop-*.yaml in the systems folder (${folder}): system-file.png left out`);
  }

  await page.evaluate((p) => window.consoleAddPlot(p, 'r_shoulder_pitch, r_shoulder_roll, r_shoulder_yaw, r_elbow_pitch', 10), `${plantPath}:q_cur_out`);
  await page.waitForFunction(() => window.consoleRobot && window.consoleRobot.view.model);
  await sleep(9000);
  // The plot and the 3D view alone, at full scale.
  await page.setViewport({ width: 1600, height: 1067, deviceScaleFactor: 1 });
  await sleep(1000);
  await save('plot-arm.png', '.plot');
  await save('robot-3d.png', '#robot-pane');
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
