// A real system for the browser tests, as the demo brings it up: a naming
// service on a free loopback port, the model loader, the controller on its
// 1 kHz periodic context, plant-sim (kinematic plant) free-running and
// ref-player playing a scenario of the test's, wired with `rtc up` from the
// free-running loop's system file, and the rtc tests' probe component; then
// `rtc console` on it. Every program
// runs in a fresh folder; stop() ends each by its process id.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { fileURLToPath } from 'node:url';

// The source tree and the build folder (CTest names both; by hand, the
// release build of this tree).
export const source = process.env.TABRIMON_SOURCE || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const build = process.env.TABRIMON_BUILD || path.join(source, 'build/release');
export const rtcBin = path.join(build, 'tools/rtc/rtc');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function until(what, check, seconds = 15) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${seconds} s`);
    await sleep(100);
  }
}

// rtc with these arguments, to its end: { status, out, err }.
export function rtc(...args) {
  const r = spawnSync(rtcBin, args, { encoding: 'utf8', timeout: 30000 });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

// The reference: the wave of the first arm, and on entry 8 one-sample
// spikes of 1 rad, 0.5 s into every second, for `seconds`.
function scenario(file, seconds) {
  const lines = ['# browser-test scenario', `t,${Array.from({ length: 23 }, (_, i) => `e${i}`).join(',')}`];
  const row = (t, wave, spike) => {
    const v = new Array(23).fill(0);
    v[7] = wave;
    v[8] = spike;
    lines.push(`${t.toFixed(3)},${v.join(',')}`);
  };
  for (let k = 0; k < seconds; k++) {
    row(k, 0.3 * Math.sin(k), 0);
    row(k + 0.5, 0.3 * Math.sin(k + 0.5), 0);
    row(k + 0.501, 0.3 * Math.sin(k + 0.501), 1);
    row(k + 0.502, 0.3 * Math.sin(k + 0.502), 0);
  }
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
}

export class System {
  constructor() {
    this.procs = [];
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'console-browser-'));
  }

  start(name, argv, extra = {}) {
    const out = fs.openSync(path.join(this.dir, `${name}.out`), 'w');
    const err = fs.openSync(path.join(this.dir, `${name}.err`), 'w');
    const child = spawn(argv[0], argv.slice(1), { cwd: this.dir, stdio: ['ignore', out, err], ...extra });
    child.exitCodeSeen = null;
    child.on('exit', (code, signal) => { child.exitCodeSeen = code ?? signal; });
    this.procs.push({ name, child });
    return child;
  }

  log(name) {
    try {
      return fs.readFileSync(path.join(this.dir, name), 'utf8');
    } catch {
      return '';
    }
  }

  // A naming service of the test's own on a free loopback port: this.naming.
  async startNaming() {
    const port = await freePort();
    this.naming = `127.0.0.1:${port}`;
    fs.mkdirSync(path.join(this.dir, 'omninames'));
    this.start('omninames', ['omniNames', '-start', `${port}`, '-datadir', path.join(this.dir, 'omninames'),
      '-logdir', path.join(this.dir, 'omninames'), '-ORBendPoint', `giop:tcp:127.0.0.1:${port}`]);
    await until('the naming service', () => rtc('ls', `/${this.naming}`).status === 0);
  }

  async up({ seconds = 600 } = {}) {
    for (const f of ['config/PDgain.dat', 'config/demo/rtc.conf', 'config/demo/Tabrimon_controller.conf', 'models/Tabrimon.urdf']) {
      fs.copyFileSync(path.join(source, f), path.join(this.dir, path.basename(f)));
    }
    scenario(path.join(this.dir, 'test.csv'), seconds);
    await this.startNaming();
    this.start('model-loader', [path.join(build, 'services/model-loader/model-loader'), '--naming', this.naming]);
    this.start('controller', [path.join(build, 'launcher/Tabrimon_controllerComp'), '-f', 'rtc.conf',
      '-o', `corba.nameservers:${this.naming}`, '-o', 'exec_cxt.periodic.type:PeriodicExecutionContext']);
    this.host = os.hostname();
    this.context = `/${this.naming}/${this.host}.host_cxt`;
    this.controller = `${this.context}/Tabrimon_controller0.rtc`;
    this.plant = `${this.context}/PlantSim0.rtc`;
    this.player = `${this.context}/RefPlayer0.rtc`;
    await until('the controller', () => rtc('state', this.controller).status === 0, 20);
    // The rtc tests' probe beside the loop: a component with a numeric
    // parameter ("gain"), on an external-trigger context nobody ticks.
    this.probe = `${this.context}/Probe0.rtc`;
    this.start('probe', [path.join(build, 'tools/rtc/tests/progs/mimic_comp'), '-o', `corba.nameservers:${this.naming}`,
      '-o', 'exec_cxt.periodic.type:SynchExtTriggerEC', '-o', 'corba.endpoints:127.0.0.1:']);
    this.start('plant-sim', [path.join(build, 'sim/plant/plant-sim'), '--config', path.join(source, 'config/plant-sim.conf'),
      '--naming', this.naming, '--mode', 'free', '--plant', 'kinematic', '--model', 'Tabrimon.urdf',
      '--activate', '--pdgain', 'PDgain.dat', '--wait', '15']);
    this.playerProc = this.start('ref-player', [path.join(build, 'sim/player/ref-player'), '--naming', this.naming,
      '--scenario', 'test.csv', '--wait', '30']);
    await until('plant-sim', () => rtc('state', this.plant).status === 0, 20);
    await until('ref-player', () => rtc('state', this.player).status === 0, 20);
    await until('the probe', () => rtc('state', this.probe).status === 0, 20);
    const wired = rtc('up', '--naming', this.naming, path.join(source, 'scenarios/loop-free.yaml'));
    if (wired.status !== 0) throw new Error(`rtc up: ${wired.err}`);
    await until('the loop', () => rtc('state', this.player).out === 'Active\n', 20);
  }

  // rtc console with these arguments (a last object argument: spawn options).
  async console(...args) {
    const options = typeof args[args.length - 1] === 'object' ? args.pop() : {};
    const name = `console${this.procs.filter((p) => p.name.startsWith('console')).length}`;
    const child = this.start(name, [rtcBin, 'console', '--naming', this.naming, ...args], options);
    const line = await until('rtc console', () => {
      const first = this.log(`${name}.out`).split('\n')[0];
      return /^console: http/.test(first) ? first : (child.exitCodeSeen !== null ? `exited ${child.exitCodeSeen}: ${this.log(`${name}.err`)}` : null);
    });
    if (!line.startsWith('console:')) throw new Error(line);
    return { url: line.slice('console: '.length), child, name };
  }

  async stop() {
    for (const { child } of this.procs.slice().reverse()) {
      if (child.exitCodeSeen !== null) continue;
      try { process.kill(child.pid, 'SIGCONT'); } catch { /* gone */ }
      child.kill('SIGINT');
      const ended = await Promise.race([new Promise((r) => child.once('exit', () => r(true))), sleep(3000).then(() => false)]);
      if (!ended) child.kill('SIGKILL');
    }
    if (!process.env.CONSOLE_KEEP) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Debian's chromium, or the one named by CHROMIUM; null when there is none.
// Drags in the page's diagram from the out-port `from` to the in-port `to`
// (full port paths), as a user asks for a connection; the connect form opens.
export async function dragToConnect(page, from, to) {
  // The diagram may be drawn anew between finding a port and measuring it.
  const box = (port) => until(port, async () => (await page.$(`.port[data-port="${port}"] rect`))?.boundingBox());
  const a = await box(from);
  const b = await box(to);
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForSelector('#connect-dialog[open]');
}

export function findChromium() {
  const candidates = [process.env.CHROMIUM, 'chromium', 'chromium-browser', 'google-chrome'].filter(Boolean);
  for (const c of candidates) {
    if (c.includes('/')) {
      if (fs.existsSync(c)) return c;
      continue;
    }
    for (const dir of (process.env.PATH || '').split(':')) {
      const full = path.join(dir, c);
      if (fs.existsSync(full)) return full;
    }
  }
  return null;
}

// The flags for a headless chromium on a machine with no network beyond
// loopback; --no-sandbox only where the tests run as root.
export function chromiumArgs(profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1400,1000'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}
