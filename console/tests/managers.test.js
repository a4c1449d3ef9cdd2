// Managers and system files in the page, in a real browser, against a
// naming service and an rtcd master with the probe module in its load
// path; what the page does is checked against rtc itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { System, build, chromiumArgs, findChromium, freePort, rtc, until } from './system.js';

let system;
let browser;
let page;
let mgr;
let systems;

const node = (p) => `.node[data-path="${p}"]`;
const text = (selector) => page.$eval(selector, (e) => e.textContent);
const inManager = (selector) => `#managers .manager[data-manager="${mgr}"] ${selector}`;

async function confirm() {
  await page.waitForSelector('#confirm[open]');
  await page.click('#confirm-ok');
}

async function type(selector, value) {
  await page.$eval(selector, (e, v) => { e.value = v; }, value);
}

async function said(selector, check) {
  return until(`${selector}`, async () => {
    const t = await text(selector);
    return check(t) ? t : null;
  });
}

before(async () => {
  system = new System();
  await system.startNaming();
  const modules = path.join(system.dir, 'modules');
  fs.mkdirSync(modules);
  fs.copyFileSync(path.join(build, 'rtm/tests/modules/TestProbe.so'), path.join(modules, 'TestProbe.so'));
  system.start('rtcd', [path.join(build, 'rtm/rtcd/rtcd'), '-d', '-o', `corba.nameservers:${system.naming}`,
    '-o', `corba.master_manager:127.0.0.1:${await freePort()}`, '-o', `manager.modules.load_path:${modules}`]);
  system.context = `/${system.naming}/${os.hostname()}.host_cxt`;
  mgr = `${system.context}/manager.mgr`;
  await until('rtcd', () => rtc('mgr', mgr, 'components').status === 0, 20);
  systems = path.join(system.dir, 'systems');
  fs.mkdirSync(systems);
  system.main = await system.console('--systems', systems);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-chromium-'));
  browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  await page.goto(system.main.url);
  await page.waitForSelector(`#tree li.manager[data-path="${mgr}"]`);
  await page.$eval(`#tree li.manager[data-path="${mgr}"] > span`, (e) => e.click());
  await page.waitForSelector(inManager('.mgr-load'));
});

after(async () => {
  if (browser) await browser.close();
  if (system) await system.stop();
});

describe('managers', () => {
  test('a refusal is shown as rtc mgr words it, and changes nothing', async () => {
    await type(inManager('.mgr-module'), 'Missing.so');
    await page.$eval(inManager('.mgr-load'), (e) => e.click());
    const shown = await said(inManager('.mgr-message'), (t) => t.length > 0);
    const cli = rtc('mgr', mgr, 'load', 'Missing.so');
    assert.equal(cli.status, 1);
    assert.equal(`rtc mgr: ${shown}\n`, cli.err);
    assert.match(shown, /cannot load Missing\.so: not found in the manager's module load path.*load_module returned BAD_PARAMETER/);
    assert.equal(rtc('mgr', mgr, 'modules').out.split('Loadable')[0], 'Loaded:\n');
  });

  test('a module loaded, a component created and deleted: in the naming service and the diagram', async () => {
    await type(inManager('.mgr-module'), 'TestProbe.so');
    await page.$eval(inManager('.mgr-load'), (e) => e.click());
    await page.waitForSelector(inManager('.factories li[data-type="Probe"]'));
    assert.match(await text(inManager('.loaded')), /TestProbe\.so \(TestProbeInit\)/);
    assert.match(rtc('mgr', mgr, 'modules').out, /Loaded:\n {2}\S+\/TestProbe\.so \(TestProbeInit\)\n/);

    await type(inManager('.factories li[data-type="Probe"] .mgr-args'), 'instance_name=Made7');
    await page.$eval(inManager('.factories li[data-type="Probe"] .mgr-create'), (e) => e.click());
    const made = `${system.context}/Made7.rtc`;
    await page.waitForSelector(inManager('.components li[data-instance="Made7"]'));
    assert.equal(await text(inManager('.mgr-message')), `created ${made}`);
    assert.equal(rtc('state', made).out, 'Inactive\n');
    await page.waitForSelector(node(made));

    await page.$eval(inManager('.components li[data-instance="Made7"] .mgr-delete'), (e) => e.click());
    await confirm();
    await until('Made7 gone from the manager', async () => !(await page.$(inManager('.components li[data-instance="Made7"]'))));
    assert.equal(rtc('ls', system.context).out, 'manager.mgr\n');
    await until('Made7 gone from the diagram', async () => !(await page.$(node(made))));
    const log = system.log(`${system.main.name}.err`);
    for (const line of ['load TestProbe.so into', 'create Probe?instance_name=Made7 by', 'delete Made7 by'])
      assert.ok(log.includes(line), `${line} in the log:\n${log}`);
  });
});

describe('system files', () => {
  const open = async (name) => {
    await type('#sys-name', name);
    await page.$eval('#sys-message', (e) => { e.textContent = ''; });
    await page.click('#sys-open');
    return said('#sys-message', (t) => t.length > 0);
  };

  test('a file with three faults shows each at its line and changes nothing', async () => {
    rtc('mgr', mgr, 'load', 'TestProbe.so');
    assert.equal(rtc('mgr', mgr, 'create', 'Probe?instance_name=Fixed0').status, 0);
    fs.writeFileSync(path.join(systems, 'faults.yaml'), [
      `naming: ${system.naming}`, // 1
      'components:', // 2
      `  - {name: a, path: "%h.host_cxt/Fixed0.rtc", configuration: {default: {no_such: "1"}}}`, // 3
      `  - {name: b, path: "%h.host_cxt/Nobody0.rtc"}`, // 4
      'connections:', // 5
      '  - {from: a:no_out, to: a:in}', // 6
      'activation: [a]', // 7
    ].join('\n'));
    const before = rtc('cat', `${system.context}/Fixed0.rtc`).out;
    const message = await open('faults.yaml');
    assert.match(message, /problems: nothing is changed/);
    const faulty = await page.$$eval('#sys-lines li.faulty', (all) => all.map((e) => Number(e.dataset.line)));
    assert.deepEqual(faulty, [3, 4, 6]);
    const problems = await page.$$eval('#sys-lines .problem', (all) => all.map((e) => e.textContent));
    assert.equal(problems.length, 3, problems.join('\n'));
    assert.equal(rtc('cat', `${system.context}/Fixed0.rtc`).out, before);
    assert.equal(rtc('state', `${system.context}/Fixed0.rtc`).out, 'Inactive\n');
  });

  test('up from the page gives what rtc up gives; down takes it away', async () => {
    fs.writeFileSync(path.join(systems, 'pair.yaml'), [
      `naming: ${system.naming}`,
      'components:',
      `  - {name: p, manager: "%h.host_cxt/manager.mgr", module: TestProbe.so, type: Probe, instance: P1,`,
      '     configuration: {default: {gain: "2.5"}}}',
      `  - {name: q, manager: "%h.host_cxt/manager.mgr", type: Probe, instance: Q1}`,
      'connections:',
      '  - {from: p:out, to: q:in, name: pq}',
      'activation: [p, q]',
    ].join('\n'));
    // A connector's id and the receiver's reference are new on every run.
    const cat = () => ['P1', 'Q1'].map((n) => ['cat', 'conf'].map((v) => rtc(v, `${system.context}/${n}.rtc`).out).join('')).join('')
      .replace(/\(id [0-9a-f-]+\)/g, '(id)').replace(/IOR:[0-9a-f]+/g, 'IOR');
    assert.match(await open('pair.yaml'), /changes to make/);
    await page.click('#sys-up');
    await confirm();
    await said('#sys-message', (t) => t.startsWith('up:'));
    const steps = await page.$$eval('#sys-steps li', (all) => all.map((e) => e.textContent));
    assert.ok(steps.length >= 5 && steps.every((s) => !s.includes('failed')), steps.join('\n'));
    assert.ok(steps.includes('created p (P1)') || steps.some((s) => s.startsWith('created')), steps.join('\n'));
    const fromPage = cat();
    await page.click('#sys-down');
    await confirm();
    await said('#sys-message', (t) => t.startsWith('down:'));
    assert.equal(rtc('ls', system.context).out, 'Fixed0.rtc\nmanager.mgr\n');

    const up = rtc('up', '--naming', system.naming, path.join(systems, 'pair.yaml'));
    assert.equal(up.status, 0, up.err);
    assert.equal(cat(), fromPage);
    assert.match(fromPage, /gain: 2.5/);
    assert.equal(rtc('down', '--naming', system.naming, path.join(systems, 'pair.yaml')).status, 0);
  });

  test('a path outside the systems folder is refused, through a link too', async () => {
    fs.writeFileSync(path.join(system.dir, 'outside.yaml'), `naming: ${system.naming}\ncomponents: []\n`);
    fs.symlinkSync(path.join(system.dir, 'outside.yaml'), path.join(systems, 'link.yaml'));
    for (const name of ['../outside.yaml', path.join(system.dir, 'outside.yaml'), 'link.yaml']) {
      assert.match(await open(name), /is not a file of the systems folder/, name);
      assert.equal(await page.$$eval('#sys-lines li', (all) => all.length), 0);
    }
    await type('#save-name', '../saved.yaml');
    await page.evaluate(() => { window.consoleState.lastError = ''; });
    await page.click('#save');
    await until('the refusal', () => page.evaluate(() => window.consoleState.lastError));
    assert.match(await page.evaluate(() => window.consoleState.lastError), /is not a file of the systems folder/);
    assert.ok(!fs.existsSync(path.join(system.dir, 'saved.yaml')));
  });
});
