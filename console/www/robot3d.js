// The robot in 3D: the model the console read (GET /robot: links, the
// joints that attach them, their boxes, cylinders and spheres with their
// colours) drawn with three.js on a floor grid under an orbit camera. The
// joints follow a chosen port of joint values (the plant's current angles,
// the controller's targets), entry N turning the joint whose id is N; the
// base stands where the plant's pose port [x, y, heading] puts it. With a
// current and a target port both chosen the target is drawn over the
// current as a ghost. The values come through the console's plot
// subscriptions (numbered among the page's plots, so that the console's
// frames find them); the scene is drawn again only when something in it
// changed. Hovering a link names the joint that moves it.
import * as THREE from '/vendor/three/build/three.module.js';
import { OrbitControls } from '/vendor/three/examples/jsm/controls/OrbitControls.js';

// Entries of a port that are no joint angles: the controller's targets
// carry the base's drive terms where the wheels' angles would be.
export function notAngles(port) {
  return port.split(':').pop() === 'q_ref_out' ? new Set([18, 19, 20, 21]) : new Set();
}

// One port's latest values through a plot subscription of the console: a
// window of a second whose newest row is the newest sample (min and max of
// its pixel column, which at this width holds one or two samples).
class ValueFeed {
  constructor({ id, port, entries, live, onValues }) {
    Object.assign(this, { id, port, entries, live, onValues });
    this.generation = 0;
    this.frames = 0;
    this.values = null;
    this.subscribe();
  }

  subscribe() {
    this.generation++;
    this.live.post({
      op: 'plot', plot: this.id, generation: this.generation, port: this.port,
      entries: this.entries, seconds: 1, columns: 200,
    });
  }

  // A frame: [plot, generation, rows, width, flags, rows...]; a row is the
  // time, then min and max of each entry (NaN in a gap).
  frame(values) {
    if (values[1] !== this.generation || values[2] < 1) return;
    const width = values[3];
    const last = 5 + (values[2] - 1) * width;
    const out = this.values ? this.values.slice() : new Array(this.entries.length).fill(0);
    for (let e = 0; e < this.entries.length; e++) {
      const v = (values[last + 1 + 2 * e] + values[last + 2 + 2 * e]) / 2;
      if (!Number.isNaN(v)) out[e] = v;
    }
    this.values = out;
    this.frames++;
    this.lastFrame = performance.now();
    this.onValues(this);
  }

  close() { this.live.post({ op: 'unplot', plot: this.id }); }
}

// Changes smaller than this (rad, m) are not drawn again.
const STILL = 1e-4;

const GHOST = { transparent: true, opacity: 0.3, depthWrite: false, color: 0x60a5fa };

function geometryOf(visual) {
  const [a, b, c] = visual.size;
  if (visual.shape === 'box') return new THREE.BoxBufferGeometry(a, b, c);
  if (visual.shape === 'sphere') return new THREE.SphereBufferGeometry(a, 24, 16);
  if (visual.shape === 'cylinder') {
    // URDF's cylinders stand along z, three.js's along y.
    return new THREE.CylinderBufferGeometry(a, a, b, 24).rotateX(Math.PI / 2);
  }
  return null; // meshes are not drawn
}

function setRotation(object, [x, y, z, angle]) {
  object.quaternion.setFromAxisAngle(new THREE.Vector3(x, y, z).normalize(), angle);
}

// The model's links as nested groups: per link a fixed group at its joint's
// origin and below it the moving group that the joint turns or slides and
// that carries the link's shapes.
function buildRobot(model, ghost) {
  const root = new THREE.Group();
  const links = [];
  const joints = new Map(); // joint id -> { moving, axis, type, name }
  const meshes = [];
  for (const link of model.links) {
    const origin = new THREE.Group();
    origin.position.fromArray(link.joint.xyz);
    setRotation(origin, link.joint.rotation);
    const moving = new THREE.Group();
    origin.add(moving);
    (link.parent < 0 ? root : links[link.parent]).add(origin);
    links.push(moving);
    const label = link.joint.name || link.name;
    for (const visual of link.visuals) {
      const geometry = geometryOf(visual);
      if (!geometry) continue;
      const rgba = visual.rgba || [0.6, 0.6, 0.6, 1];
      const material = ghost
        ? new THREE.MeshStandardMaterial(GHOST)
        : new THREE.MeshStandardMaterial({
          color: new THREE.Color(rgba[0], rgba[1], rgba[2]), roughness: 0.7, metalness: 0.1,
          transparent: rgba[3] < 1, opacity: rgba[3],
        });
      const mesh = new THREE.Mesh(geometry, material);
      mesh.position.fromArray(visual.xyz);
      setRotation(mesh, visual.rotation);
      mesh.userData = { joint: label, link: link.name, id: link.joint.id };
      moving.add(mesh);
      meshes.push(mesh);
    }
    if (link.joint.id >= 0 && (link.joint.type === 'rotate' || link.joint.type === 'slide')) {
      joints.set(link.joint.id, {
        moving, type: link.joint.type, name: link.joint.name, angle: 0,
        axis: new THREE.Vector3().fromArray(link.joint.axis).normalize(),
      });
    }
  }
  return { root, joints, meshes };
}

export class RobotView {
  // container: the element the canvas goes in; hover: the element that
  // names the joint under the pointer; plotNumber(): a free plot number.
  constructor(container, { hover, live, plotNumber }) {
    Object.assign(this, { container, hover, live, plotNumber });
    this.ports = { current: '', target: '', pose: '' };
    this.subscriptions = {};
    this.failed = {}; // roles whose port the console could not feed
    this.dirty = true;
    this.rendered = 0; // scenes drawn, for the benchmark
    const width = container.clientWidth || 640;
    const height = container.clientHeight || 420;
    // No antialiasing and no kept drawing buffer: both cost the page's main
    // thread much where the browser draws without a graphics card.
    this.renderer = new THREE.WebGLRenderer({ antialias: false });
    this.renderer.setPixelRatio(1);
    this.renderer.setSize(width, height);
    this.renderer.setClearColor(0xf8fafc);
    container.append(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x667788, 0.9));
    const sun = new THREE.DirectionalLight(0xffffff, 0.6);
    sun.position.set(2, -3, 5);
    this.scene.add(sun);
    const grid = new THREE.GridHelper(6, 24, 0x94a3b8, 0xcbd5e1);
    grid.rotation.x = Math.PI / 2; // the floor is z = 0, z up as in the model
    this.scene.add(grid);
    this.camera = new THREE.PerspectiveCamera(45, width / height, 0.05, 50);
    this.camera.up.set(0, 0, 1);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => { this.dirty = true; });
    this.base = new THREE.Group(); // placed from the pose port
    this.scene.add(this.base);
    this.raycaster = new THREE.Raycaster();
    this.renderer.domElement.addEventListener('pointermove', (e) => this.pointer(e));
    this.renderer.domElement.addEventListener('pointerleave', () => { this.hover.hidden = true; });
    const loop = () => {
      if (this.dirty) this.render();
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  }

  // The model's description as the console serves it at /robot.
  setModel(model) {
    if (this.current) this.base.remove(this.current.root, this.ghost.root);
    this.model = model;
    this.current = buildRobot(model, false);
    this.ghost = buildRobot(model, true);
    // The base link's frame is where the model puts it; the lowest shape
    // at rest stands on the floor.
    const box = new THREE.Box3().setFromObject(this.current.root);
    this.lift = Number.isFinite(box.min.z) ? -box.min.z : 0;
    for (const r of [this.current, this.ghost]) {
      r.root.position.z = this.lift;
      this.base.add(r.root);
    }
    this.ids = [...this.current.joints.keys()].sort((a, b) => a - b);
    this.frameCamera();
    this.layout();
  }

  // The camera looks at the robot at rest from the front right, the whole
  // robot in view.
  frameCamera() {
    const box = new THREE.Box3().setFromObject(this.current.root);
    const centre = box.getCenter(new THREE.Vector3());
    const radius = box.getSize(new THREE.Vector3()).length() / 2;
    const distance = (1.15 * radius) / Math.sin((this.camera.fov * Math.PI) / 360);
    this.camera.position.copy(centre).add(new THREE.Vector3(1, -1.2, 0.55).normalize().multiplyScalar(distance));
    this.controls.target.copy(centre);
    this.controls.update();
  }

  // Which ports drive the view: { current, target, pose }, '' for none.
  choose(ports) {
    if (!this.current) return;
    let changed = false;
    for (const role of ['current', 'target', 'pose']) {
      const port = ports[role] ?? this.ports[role];
      if (port === this.ports[role] && (this.subscriptions[role] || !port || this.failed[role])) continue;
      changed = true;
      delete this.failed[role];
      if (this.subscriptions[role]) this.subscriptions[role].close();
      delete this.subscriptions[role];
      this.ports[role] = port;
      if (port) {
        const entries = role === 'pose' ? [0, 1, 2] : this.ids;
        this.subscriptions[role] = new ValueFeed({
          id: this.plotNumber(), port, entries, live: this.live, onValues: (feed) => this.values(role, feed),
        });
      }
    }
    if (!changed) return;
    // Until new values come, every joint is at rest and the base at the origin.
    this.setJoints(this.current, new Map());
    this.setJoints(this.ghost, new Map());
    if (!this.ports.pose) {
      this.base.position.set(0, 0, 0);
      this.base.rotation.set(0, 0, 0);
    }
    this.layout();
  }

  // A binary frame of the console's; false when it is none of the view's.
  frame(values) {
    const feed = Object.values(this.subscriptions).find((f) => f.id === values[0]);
    if (feed) feed.frame(values);
    return !!feed;
  }

  // After the live channel came back: the console has no plots of ours.
  subscribe() {
    for (const feed of Object.values(this.subscriptions)) feed.subscribe();
  }

  // The console could not feed a port: the view stops asking for it until
  // another is chosen.
  plotError(port) {
    for (const [role, feed] of Object.entries(this.subscriptions)) {
      if (feed.port !== port) continue;
      delete this.subscriptions[role];
      this.failed[role] = true;
    }
  }

  // The solid robot shows the current angles, or the target alone; the
  // ghost shows the target beside the current.
  layout() {
    if (!this.current) return;
    this.current.root.visible = !!(this.ports.current || !this.ports.target);
    this.ghost.root.visible = !!(this.ports.current && this.ports.target);
    this.dirty = true;
  }

  robotFor(role) {
    if (role === 'current' || !this.ports.current) return this.current;
    return this.ghost;
  }

  values(role, feed) {
    if (!this.current) return;
    if (role === 'pose') {
      const [x, y, heading] = feed.values;
      const p = this.base.position;
      if (Math.max(Math.abs(x - p.x), Math.abs(y - p.y), Math.abs(heading - this.base.rotation.z)) < STILL) return;
      this.base.position.set(x, y, 0);
      this.base.rotation.set(0, 0, heading);
      this.dirty = true;
      return;
    }
    const skip = notAngles(feed.port);
    const angles = new Map();
    feed.entries.forEach((id, i) => { if (!skip.has(id)) angles.set(id, feed.values[i]); });
    this.setJoints(this.robotFor(role), angles);
  }

  setJoints(robot, angles) {
    if (!robot) return;
    for (const [id, joint] of robot.joints) {
      const q = angles.get(id) ?? 0;
      if (Math.abs(q - joint.angle) < STILL) continue;
      joint.angle = q;
      if (joint.type === 'slide') joint.moving.position.copy(joint.axis).multiplyScalar(q);
      else joint.moving.quaternion.setFromAxisAngle(joint.axis, q);
      this.dirty = true;
    }
  }

  // The angle the view gives a joint, by name: for tests and the hover.
  angle(role, name) {
    const robot = role === 'current' ? this.current : this.ghost;
    for (const joint of robot.joints.values()) if (joint.name === name) return joint.angle;
    return undefined;
  }

  // The height of the solid robot's shapes as drawn now (m).
  height() {
    const box = new THREE.Box3().setFromObject(this.current.root);
    return box.max.z - box.min.z;
  }

  pointer(event) {
    if (!this.current) return;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const at = new THREE.Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1,
      -((event.clientY - rect.top) / rect.height) * 2 + 1);
    this.raycaster.setFromCamera(at, this.camera);
    const shown = this.current.root.visible ? this.current.meshes : this.ghost.meshes;
    const hit = this.raycaster.intersectObjects(shown, false)[0];
    if (!hit) {
      this.hover.hidden = true;
      return;
    }
    const { joint, link, id } = hit.object.userData;
    const robot = this.current.root.visible ? this.current : this.ghost;
    const moving = robot.joints.get(id);
    this.hover.textContent = moving ? `${joint} = ${moving.angle.toFixed(3)}` : joint;
    this.hover.title = link;
    this.hover.hidden = false;
    this.hover.style.left = `${event.clientX - rect.left + 12}px`;
    this.hover.style.top = `${event.clientY - rect.top + 12}px`;
  }

  render() {
    this.dirty = false;
    this.rendered++;
    this.renderer.render(this.scene, this.camera);
  }

  // The canvas as a PNG data URL, drawn now (the drawing buffer is read
  // before the browser clears it); with robot false the scene without the
  // robot (the floor alone).
  snapshot({ robot = true } = {}) {
    const shown = this.base.visible;
    this.base.visible = robot;
    this.render();
    const url = this.renderer.domElement.toDataURL('image/png');
    this.base.visible = shown;
    this.dirty = true;
    return url;
  }
}
