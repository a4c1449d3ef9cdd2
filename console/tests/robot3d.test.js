// The robot in 3D in a real browser against the running loop: the view is
// drawn from the model the console read, follows the plant's angles and the
// controller's targets through the console's plot subscriptions, and draws
// another model file differently.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { System, chromiumArgs, findChromium, source, until } from './system.js';

let system;
let browser;
let page;

async function open(url) {
  const p = await browser.newPage();
  await p.setViewport({ width: 1400, height: 1000 });
  await p.goto(url);
  await p.waitForFunction(() => window.consoleRobot && window.consoleRobot.view.model);
  return p;
}

// The view with no port driving it: every joint at rest, the base at the origin.
const atRest = (p) => p.evaluate(() => {
  window.consoleRobot.choose({ current: '', target: '', pose: '' });
  return window.consoleRobot.view.snapshot();
});

before(async () => {
  system = new System();
  await system.up();
  const main = await system.console();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-chromium-'));
  browser = await puppeteer.launch({ executablePath: findChromium(), args: chromiumArgs(profile), headless: true });
  page = await open(main.url);
  system.main = main;
});

after(async () => {
  if (browser) await browser.close();
  if (system) await system.stop();
});

describe('the robot in 3D', () => {
  test('it follows the loop: current angles from the plant, the target as a ghost, the base from the pose', async () => {
    const chosen = await page.evaluate(() => {
      const { selects } = window.consoleRobot;
      return [selects.current.value, selects.target.value, selects.pose.value];
    });
    assert.deepEqual(chosen, [`${system.plant}:q_cur_out`, `${system.controller}:q_ref_out`, `${system.plant}:base_pose_out`]);
    await until('values on every port', () => page.evaluate(() => Object.values(window.consoleRobot.view.subscriptions).filter((f) => f.values).length === 3));
    assert.deepEqual(await page.evaluate(() => {
      const { view } = window.consoleRobot;
      return [view.current.root.visible, view.ghost.root.visible];
    }), [true, true]);

    const robot = await page.evaluate(() => window.consoleRobot.view.snapshot());
    const floor = await page.evaluate(() => window.consoleRobot.view.snapshot({ robot: false }));
    assert.notEqual(robot, floor, 'the robot is drawn');

    // The player's reference, in the joint layout too, waves the first arm's
    // wrist pitch (entry 7) by 0.3 rad.
    await page.select('#robot-current', `${system.player}:q_arm_ref_out`);
    await until('the reference drives the view', () => page.evaluate((port) => Object.values(window.consoleRobot.view.subscriptions).some((f) => f.port === port && f.values), `${system.player}:q_arm_ref_out`));
    const capture = () => page.evaluate(() => {
      const { view } = window.consoleRobot;
      return { q: view.angle('current', 'r_wrist_pitch'), image: view.snapshot() };
    });
    const a = await capture();
    const b = await until('the wrist moved', async () => {
      const c = await capture();
      return Math.abs(c.q - a.q) > 0.05 ? c : null;
    }, 5);
    assert.notEqual(a.image, b.image, 'the drawing moved with the joint');
    await page.select('#robot-current', `${system.plant}:q_cur_out`);
  });

  test('the wheels turn with the plant\'s angles, not with the controller\'s drive terms', async () => {
    // A sample with every entry at 0.5 rad, through the path the console's frames take.
    const angles = await page.evaluate(() => {
      const { view } = window.consoleRobot;
      const feeds = Object.values(window.consoleRobot.view.subscriptions).filter((f) => f.entries && f.entries.length === 23);
      const out = {};
      for (const feed of feeds) {
        const width = 1 + 2 * feed.entries.length;
        const frame = new Float64Array(5 + width).fill(0.5);
        frame.set([feed.id, feed.generation, 1, width, 0, 100]);
        feed.frame(frame);
        const role = feed.port.endsWith(':q_ref_out') ? 'target' : 'current';
        out[role] = ['wheel_front_left', 'wheel_rear_right', 'r_elbow_pitch', 'head_tilt'].map((n) => view.angle(role, n));
      }
      return out;
    });
    assert.deepEqual(angles.current, [0.5, 0.5, 0.5, 0.5]);
    assert.deepEqual(angles.target, [0, 0, 0.5, 0.5]);
  });

  test('the base stands where the pose port puts it', async () => {
    const placed = await page.evaluate(() => {
      const { view } = window.consoleRobot;
      const feed = view.subscriptions.pose;
      // x 1.5 m, y -0.5 m, heading 90 degrees.
      const frame = new Float64Array([feed.id, feed.generation, 1, 7, 0, 100, 1.5, 1.5, -0.5, -0.5, Math.PI / 2, Math.PI / 2]);
      feed.frame(frame);
      return [view.base.position.x, view.base.position.y, view.base.rotation.z];
    });
    assert.deepEqual(placed, [1.5, -0.5, Math.PI / 2]);
  });

  test('the name of the joint under the pointer', async () => {
    await atRest(page);
    const at = await page.evaluate(() => {
      const { view } = window.consoleRobot;
      view.scene.updateMatrixWorld();
      // The highest shape (the head's) is in front of nothing.
      let top = null;
      for (const mesh of view.current.meshes) {
        const p = mesh.getWorldPosition(mesh.position.clone());
        if (!top || p.z > top.p.z) top = { mesh, p };
      }
      const rect = view.renderer.domElement.getBoundingClientRect();
      const s = top.p.clone().project(view.camera);
      return {
        x: rect.left + ((s.x + 1) / 2) * rect.width, y: rect.top + ((1 - s.y) / 2) * rect.height,
        joint: top.mesh.userData.joint,
      };
    });
    await page.mouse.move(at.x, at.y);
    const shown = await page.$eval('#robot-hover', (e) => (e.hidden ? '' : e.textContent));
    assert.match(shown, new RegExp(`^${at.joint} = -?\\d+\\.\\d{3}$`));
  });

  test('a model with a longer link draws longer; a model that cannot be read is refused', async () => {
    const text = fs.readFileSync(path.join(source, 'models/Tabrimon.urdf'), 'utf8');
    // The lower torso 0.3 m longer: its cylinder and the joint above it.
    const longer = text
      .replace('<origin xyz="0 0 0.15" rpy="0 0 0"/>\n      <geometry><cylinder radius="0.09" length="0.3"/>',
        '<origin xyz="0 0 0.3" rpy="0 0 0"/>\n      <geometry><cylinder radius="0.09" length="0.6"/>')
      .replace('<child link="torso_upper_pitch"/>\n    <origin xyz="0 0 0.3"', '<child link="torso_upper_pitch"/>\n    <origin xyz="0 0 0.6"');
    assert.notEqual(longer, text);
    fs.writeFileSync(path.join(system.dir, 'longer.urdf'), longer);
    const other = await system.console('--model', path.join(system.dir, 'longer.urdf'));
    const p = await open(other.url);
    const [normal, long] = [await atRest(page), await atRest(p)];
    assert.notEqual(normal, long);
    const heights = await Promise.all([page, p].map((x) => x.evaluate(() => window.consoleRobot.view.height())));
    assert.ok(Math.abs(heights[1] - heights[0] - 0.3) < 1e-6, `heights ${heights}`);
    await p.close();

    fs.writeFileSync(path.join(system.dir, 'broken.urdf'), text.replace('<joint_id value="7"/>', ''));
    await assert.rejects(system.console('--model', path.join(system.dir, 'broken.urdf')),
      /broken\.urdf: line \d+: <joint>: a moving joint needs <joint_id value="0\.\.22"\/>/);
  });
});
