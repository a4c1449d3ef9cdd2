// The 3D view's pane: the robot's model fetched from the console, and the
// choice of ports that drive it. Until the user picks otherwise, the view
// follows the loop it finds: current angles from the out-port connected to
// a q_cur_in (the plant's), targets from the one connected to a q_ref_in
// (the controller's), the base from the first base_pose_out.
import { RobotView } from './robot3d.js';
import { connections } from './diagram.js';

const ROLES = ['current', 'target', 'pose'];

function defaults(system, ports) {
  const named = (name) => ports.find((p) => p.endsWith(`:${name}`)) || '';
  // The out-port connected to an in-port of this name, else the first
  // out-port of the other name.
  const feeding = (inPort, outPort) => {
    for (const k of connections(system.components)) {
      const to = k.ends.find((e) => e.port === inPort && e.kind === 'in');
      const from = k.ends.find((e) => e.kind === 'out');
      if (to && from) return `${from.component}:${from.port}`;
    }
    return named(outPort);
  };
  return { current: feeding('q_cur_in', 'q_cur_out'), target: feeding('q_ref_in', 'q_ref_out'), pose: named('base_pose_out') };
}

export class RobotPane {
  // selects: { current, target, pose } <select> elements; message: where a
  // missing model is explained.
  constructor({ container, hover, selects, message, live, plotNumber }) {
    Object.assign(this, { selects, message });
    this.view = new RobotView(container, { hover, live, plotNumber });
    this.picked = {}; // role -> the port the user chose ('' for none)
    for (const role of ROLES) {
      selects[role].addEventListener('change', () => this.choose({ [role]: selects[role].value }));
    }
    this.loaded = fetch('/robot').then((r) => r.json()).then((model) => {
      if (model.error) throw new Error(model.error);
      this.view.setModel(model);
      this.message.textContent = '';
      this.apply();
    }).catch((error) => { this.message.textContent = `no robot to draw: ${error.message}`; });
  }

  // Drives the view from these ports ('' for none) from now on, as the
  // user's choice: { current, target, pose }, each optional.
  choose(ports) {
    Object.assign(this.picked, ports);
    this.apply();
  }

  // The system as the console reports it: the out-ports to choose from.
  update(system) {
    this.system = system;
    this.apply();
  }

  apply() {
    if (!this.system || !this.view.model) return;
    const ports = [];
    for (const c of this.system.components) {
      for (const p of c.ports || []) if (p.port_type === 'DataOutPort') ports.push(`${c.path}:${p.name}`);
    }
    const wanted = defaults(this.system, ports);
    const choice = {};
    for (const role of ROLES) {
      const select = this.selects[role];
      const keep = role in this.picked ? this.picked[role] : wanted[role];
      const key = ports.join('\n');
      if (select.dataset.key !== key) {
        select.dataset.key = key;
        const none = new Option('(none)', '');
        select.replaceChildren(none, ...ports.map((p) => new Option(p.split('/').pop(), p)));
      }
      select.value = ports.includes(keep) ? keep : '';
      choice[role] = select.value;
    }
    this.view.choose(choice);
  }
}
