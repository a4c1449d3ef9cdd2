// The console in a real browser (Debian's chromium, driven by puppeteer-core)
// against a real system: the loop of the demo wired with rtc up. What the
// page shows and does is checked against what rtc itself reports.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { System, chromiumArgs, dragToConnect, findChromium, freePort, rtc, rtcBin, until } from './system.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let system;
let browser;
let page;

async function open(url) {
  const p = await browser.newPage();
  await p.setViewport({ width: 1400, height: 1000 });
  p.on('pageerror', (e) => { p.lastPageError = e; });
  await p.goto(url);
  return p;
}

const node = (p) => `.node[data-path="${p}"]`;
const attr = (pg, selector, name) => pg.$eval(selector, (e, n) => e.getAttribute(n), name);

async function selectInTree(pg, componentPath) {
  await pg.$eval(`#tree li.component[data-path="${componentPath}"] > span`, (e) => e.click());
  await pg.waitForSelector('#panel #act-activate');
}

async function confirm(pg) {
  await pg.waitForSelector('#confirm[open]');
  await pg.click('#confirm-ok');
}

before(async () => {
  system = new System();
  await system.up();
  const token = Array.from({ length: 40 }, () => '0123456789abcdef'[Math.floor(Math.random() * 16)]).join('');
  system.token = token;
  system.port = await freePort();
  system.main = await system.console('--port', `${system.port}`, { env: { ...process.env, TABRIMON_CONSOLE_TOKEN: token } });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-chromium-'));
  browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
  page = await open(system.main.url);
  await page.waitForSelector(node(system.controller));
});

after(async () => {
  if (browser) await browser.close();
  if (system) await system.stop();
});

describe('the system view', () => {
  test('the diagram shows the components, their ports and the system file\'s connections', async () => {
    for (const p of [system.controller, system.plant, system.player]) await page.waitForSelector(node(p));
    const ports = await page.$$eval(`${node(system.controller)} .port > text`, (all) => all.map((e) => e.textContent));
    for (const name of ['q_arm_ref_in', 'q_cur_in', 'q_ref_out', 'q_cur_out']) assert.ok(ports.includes(name), name);
    await until('the loop\'s three connections', () => page.$$eval('.edge', (all) => all.length >= 3));
    const edges = await page.$$eval('.edge', (all) => all.map((e) => [e.dataset.name, e.dataset.from, e.dataset.to]));
    const expected = [
      ['q_cur', `${system.plant}:q_cur_out`, `${system.controller}:q_cur_in`],
      ['q_ref', `${system.controller}:q_ref_out`, `${system.plant}:q_ref_in`],
      ['q_arm_ref', `${system.player}:q_arm_ref_out`, `${system.controller}:q_arm_ref_in`],
    ];
    for (const e of expected) assert.ok(edges.some((x) => JSON.stringify(x) === JSON.stringify(e)), JSON.stringify(e));
    const label = await page.$eval('.edge[data-name="q_cur"] text', (e) => e.textContent);
    assert.equal(label, 'q_cur (flush)');
    const tree = await page.$$eval('#tree li.component', (all) => all.map((e) => e.firstChild.textContent));
    assert.deepEqual(tree.sort(), ['PlantSim0.rtc', 'Probe0.rtc', 'RefPlayer0.rtc', 'Tabrimon_controller0.rtc']);
    assert.match(await page.$eval(`${node(system.controller)} text.sub`, (e) => e.textContent), /^Active · periodic 1000 Hz$/);
  });

  test('an activation from the page is the state rtc reports', async () => {
    await selectInTree(page, system.player);
    await page.$eval('#act-deactivate', (e) => e.click());
    await until('Inactive in rtc state', () => rtc('state', system.player).out === 'Inactive\n');
    await until('Inactive on the diagram', async () => (await attr(page, node(system.player), 'data-state')) === 'Inactive');
    await page.$eval('#act-activate', (e) => e.click());
    await until('Active in rtc state', () => rtc('state', system.player).out === 'Active\n');
    await page.$eval('#act-activate', (e) => e.click());
    await until('the refusal', () => page.evaluate(() => window.consoleState.lastError));
    assert.equal(await page.evaluate(() => window.consoleState.lastError),
      `activate_component of ${system.player} returned PRECONDITION_NOT_MET (it is Active)`);
  });

  test('a connection dragged in the page is in rtc cat with its properties, and its removal removes it', async () => {
    await dragToConnect(page, `${system.controller}:dq_ref_out`, `${system.plant}:dq_ref_in`);
    await page.select('#connect-form select[name=subscription]', 'periodic');
    await page.select('#connect-form select[name=policy]', 'fifo');
    await page.type('#connect-form input[name=rate]', '20');
    await page.type('#connect-form input[name=buffer]', '64');
    await page.click('#connect-ok');
    const cat = await until('the connector in rtc cat', () => {
      const out = rtc('cat', system.plant).out;
      return out.includes('Connector dq_ref_out_dq_ref_in') ? out : null;
    });
    const block = cat.slice(cat.indexOf('Connector dq_ref_out_dq_ref_in'));
    for (const line of ['dataport.subscription_type: periodic', 'dataport.publisher.push_rate: 20',
      'dataport.publisher.push_policy: fifo', 'dataport.buffer.length: 64']) assert.ok(block.includes(line), line);

    const edge = '.edge[data-name="dq_ref_out_dq_ref_in"]';
    await page.waitForSelector(edge);
    await page.$eval(`${edge} path.hit`, (e) => e.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await page.waitForSelector('#act-disconnect');
    await page.$eval('#act-disconnect', (e) => e.click());
    await confirm(page);
    await until('the connector gone from rtc cat', () => !rtc('cat', system.plant).out.includes('dq_ref_out_dq_ref_in'));
    await until('the edge gone from the diagram', async () => !(await page.$(edge)));
  });

  test('a configuration change is what rtc conf reads; an invalid value is refused at its field', async () => {
    const change = async (selector, value) => {
      await page.waitForSelector(selector, { timeout: 5000 });
      await page.$eval(selector, (e, v) => {
        e.value = v;
        e.dispatchEvent(new Event('change'));
      }, value);
    };
    await selectInTree(page, system.controller);
    const model = '#conf input[data-set="default"][data-param="str_model_file"]';
    await change(model, 'Other.urdf');
    await until('the new value in rtc conf', () => rtc('conf', system.controller).out.includes('  str_model_file: Other.urdf\n'));
    await change(model, 'Tabrimon.urdf');
    await until('the old value back', () => rtc('conf', system.controller).out.includes('  str_model_file: Tabrimon.urdf\n'));

    await selectInTree(page, system.probe);
    const gain = '#conf input[data-set="default"][data-param="gain"]';
    await change(gain, 'abc');
    const error = await until('the refusal at the field', () => page.$eval('[data-error="default.gain"]', (e) => e.textContent));
    assert.match(error, /'abc' is not a value for 'gain', which holds a number/);
    assert.equal(await page.$eval(gain, (e) => e.value), '1');
    assert.ok(rtc('conf', system.probe).out.includes('default (active)\n  gain: 1\n'));
    await change(gain, '2.5');
    await until('gain 2.5 in rtc conf', () => rtc('conf', system.probe).out.includes('  gain: 2.5\n'));
    // The page hears the acceptance after rtc conf can read it.
    await until('the refusal cleared', () => page.$eval('[data-error="default.gain"]', (e) => e.textContent === ''), 5);
  });

});

describe('live plots', () => {
  test('a plot receives frames whose values agree with rtc record of the same port', async () => {
    const port = `${system.plant}:q_cur_out`;
    await page.select('#plot-port', port);
    await page.$eval('#plot-entries', (e) => { e.value = 'r_shoulder_pitch, r_shoulder_roll'; });
    await page.$eval('#plot-seconds', (e) => { e.value = '10'; });
    await page.click('#plot-form button[type=submit]');
    await page.waitForSelector(`.plot[data-port="${port}"] canvas`);
    const title = await page.$eval(`.plot[data-port="${port}"] h3`, (e) => e.textContent);
    assert.equal(title, 'PlantSim0.rtc:q_cur_out [r_shoulder_pitch, r_shoulder_roll]');

    const frames = () => page.evaluate((p) => [...window.consoleState.plots.values()].find((x) => x.port === p).frames, port);
    const f0 = await frames();
    await sleep(2000);
    const rate = ((await frames()) - f0) / 2;
    assert.ok(rate >= 30, `${rate} frames a second`);

    const file = path.join(system.dir, 'record.csv');
    const record = spawn(rtcBin,
      ['record', '-t', '-n', '1500', '-o', file, port]);
    await new Promise((r) => record.on('exit', r));
    await sleep(300);
    const csv = await page.evaluate(async (p) => (await fetch(`/csv?port=${encodeURIComponent(p)}&seconds=10`)).text(), port);
    const lines = new Set(csv.trim().split('\n').slice(1));
    const recorded = fs.readFileSync(file, 'utf8').trim().split('\n');
    assert.equal(recorded.length, 1500);
    const missing = recorded.filter((l) => !lines.has(l));
    assert.equal(missing.length, 0, `${missing.length} recorded samples not in the console's window, e.g. ${missing[0]}`);

    const rows = await page.evaluate((p) => [...window.consoleState.plots.values()].find((x) => x.port === p).shown(), port);
    let checked = 0;
    for (const line of recorded) {
      const v = line.split(',').map(Number);
      let i = rows.length - 1;
      while (i >= 0 && rows[i][0] > v[0] + 1e-6) i--;
      if (i < 0 || i === rows.length - 1) continue;
      const row = rows[i];
      for (const [e, entry] of [[0, 2], [1, 3]]) {
        assert.ok(row[1 + 2 * e] <= v[1 + entry] + 1e-12 && v[1 + entry] <= row[2 + 2 * e] + 1e-12,
          `sample ${line.slice(0, 30)} entry ${entry} outside its column's [${row[1 + 2 * e]}, ${row[2 + 2 * e]}]`);
      }
      checked++;
    }
    assert.ok(checked > 1000, `${checked} samples checked against the plot`);
  });

  test('the envelope keeps a one-sample spike visible', async () => {
    const plot = await page.evaluate((p) => window.consoleAddPlot(p, '8', 5).id, `${system.player}:q_arm_ref_out`);
    const spike = await until('a spike in the plot', () => page.evaluate((id) => {
      const rows = window.consoleState.plots.get(id).shown();
      const hit = rows.find((r) => r[2] > 0.99);
      return hit ? { hit, rows: rows.length, span: rows[rows.length - 1][0] - rows[0][0] } : null;
    }, plot), 10);
    assert.ok(spike.hit[1] < 0.01, `the spike's column also shows its baseline (min ${spike.hit[1]})`);
    assert.ok(spike.rows < 2000, `${spike.rows} rows for 5 s: reduced to about a row per pixel`);
  });
  test('a saved system keeps the diagram\'s places and leaves out the console\'s own connections', async () => {
    // The diagram may be drawn anew between finding the box and measuring it.
    const b = await until('the player\'s box', async () => (await page.$(`${node(system.player)} rect.box`))?.boundingBox());
    await page.mouse.move(b.x + 20, b.y + 10);
    await page.mouse.down();
    await page.mouse.move(b.x + 60, b.y + 130, { steps: 5 });
    await page.mouse.up();
    const moved = await page.evaluate((p) => window.consoleState && document.querySelector(`.node[data-path="${p}"]`).getAttribute('transform'), system.player);
    const [x, y] = moved.match(/translate\(([-\d.]+),([-\d.]+)\)/).slice(1).map(Number);
    await page.$eval('#save-name', (e) => { e.value = 'browser-test.yaml'; });
    await page.evaluate(() => { window.consoleState.lastError = ''; });
    await page.$eval('#save', (e) => e.click());
    const file = path.join(system.dir, 'browser-test.yaml');
    const text = await until('the saved file', async () => {
      const said = await page.evaluate(() => window.consoleState.lastError || '');
      if (said && !said.startsWith('saved')) throw new Error(said);
      return fs.existsSync(file) && fs.readFileSync(file, 'utf8');
    });
    assert.ok(text.includes(`position: [${Math.round(x)}, ${Math.round(y)}]`), text);
    assert.ok(text.includes(':q_cur_out'), text);
    assert.ok(await page.evaluate(() => window.consoleState.system.plotted.length > 0), 'plots are running');
    assert.ok(!text.includes('console:'), 'no connector of the console in the file');
  });
});

describe('access and failures', () => {
  test('a read-only console refuses every change and the system stays as it was', async () => {
    const ro = await system.console('--read-only');
    const p = await open(ro.url);
    await p.waitForSelector('#readonly:not([hidden])');
    await selectInTree(p, system.player);
    await p.$eval('#act-deactivate', (e) => e.click());
    await until('the refusal', () => p.evaluate(() => window.consoleState.lastError));
    assert.match(await p.evaluate(() => window.consoleState.lastError), /read-only/);
    assert.equal(rtc('state', system.player).out, 'Active\n');
    await p.close();
  });

  test('the page reconnects by itself to a restarted console', async () => {
    system.main.child.kill('SIGINT');
    await until('the page sees the drop', () => page.$eval('#link', (e) => e.classList.contains('down')));
    system.main = await system.console('--port', `${system.port}`, { env: { ...process.env, TABRIMON_CONSOLE_TOKEN: system.token } });
    await until('live again', () => page.$eval('#link', (e) => !e.classList.contains('down')), 10);
    await until('the plots back', () => page.evaluate(() => [...window.consoleState.plots.values()].every((x) => x.frames > 0 && performance.now() - x.lastFrame < 1000)));
  });

  test('a stopped process is not answering, a killed one gone, and the page stays usable', async () => {
    const pid = system.playerProc.pid;
    process.kill(pid, 'SIGSTOP');
    try {
      await until('not answering', async () => (await attr(page, node(system.player), 'data-status')) === 'not answering', 10);
      const t0 = Date.now();
      await selectInTree(page, system.probe);
      await page.waitForSelector('#conf input[data-param="gain"]');
      await page.$eval('#act-activate', (e) => e.click());
      await until('the probe activated (at its next tick)', () => {
        rtc('tick', system.probe);
        return rtc('state', system.probe).out === 'Active\n';
      }, 5);
      assert.ok(Date.now() - t0 < 3000, `the page answered in ${Date.now() - t0} ms while a component does not`);
    } finally {
      process.kill(pid, 'SIGCONT');
    }
    await until('answering again', async () => (await attr(page, node(system.player), 'data-status')) === 'ok', 10);
    process.kill(pid, 'SIGKILL');
    await until('gone', async () => (await attr(page, node(system.player), 'data-status')) === 'gone', 10);
    assert.ok(rtc('ls', system.context).out.includes('RefPlayer0.rtc'), 'the binding stays');
    await selectInTree(page, system.plant);
    assert.ok((await page.$eval('#panel-status', (e) => e.textContent)).startsWith('Active'));
  });
});
