// The console's page: the live channel, the naming tree, the diagram, the
// selection's panel and the plots, kept in step with the system the
// console reports several times a second.
import { Live } from './live.js';
import { renderTree } from './tree.js';
import { Diagram, connections } from './diagram.js';
import { Panel } from './panel.js';
import { Plot, parseEntries } from './plots.js';
import { RobotPane } from './robot_pane.js';
import { notAngles } from './robot3d.js';
import { ManagerPane } from './managers.js';
import { SystemsPane } from './systems.js';

// The token came in the URL; the console has set its cookie, so the
// address bar need not show it.
if (location.search.includes('token=')) history.replaceState(null, '', location.pathname);

const $ = (id) => document.getElementById(id);
const state = { system: null, selected: null, plots: new Map(), nextPlot: 1, readOnly: false };
window.consoleState = state;

function confirmAction(text) {
  const dialog = $('confirm');
  $('confirm-text').textContent = text;
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'ok'), { once: true });
  });
}

function report(message) {
  $('plot-error').textContent = message;
  state.lastError = message;
}

const live = new Live({
  onSystem: (system) => update(system),
  onFrame: (values) => {
    const plot = state.plots.get(values[0]);
    if (plot) plot.frame(values);
    else robot.view.frame(values);
  },
  onMessage: (message) => {
    if (message.type === 'system-step') systems.stepDone(message);
    if (message.type === 'plot-error') {
      report(message.message);
      for (const plot of [...state.plots.values()]) if (plot.port === message.port) closePlot(plot);
      robot.view.plotError(message.port);
    }
  },
  onState: (up) => {
    $('link').textContent = up ? 'live' : 'reconnecting…';
    $('link').classList.toggle('down', !up);
    if (up) for (const plot of state.plots.values()) plot.subscribe();
    if (up) robot.view.subscribe();
    if (up) tellShown(state.shown || '', true);
  },
});

const act = (request) => live.request(request);
const panel = new Panel($('panel'), { act, confirm: confirmAction, report });
const managers = new ManagerPane($('managers'), { act, confirm: confirmAction });
const systems = new SystemsPane($('systems'), { act, confirm: confirmAction });
window.consoleManagers = managers;
// A click in the naming tree: a component is selected, a manager opened.
const treeSelect = (path, kind) => (kind === 'manager' ? managers.show(path) : select({ component: path }));
const diagram = new Diagram($('diagram'), {
  onSelect: (what) => select(what),
  onConnect: (from, to) => connectDialog(from, to),
});

// The 3D view's joint values come through plot subscriptions of its own,
// numbered among the plots.
const robot = new RobotPane({
  container: $('robot-view'),
  hover: $('robot-hover'),
  message: $('robot-message'),
  selects: { current: $('robot-current'), target: $('robot-target'), pose: $('robot-pose') },
  live,
  plotNumber: () => state.nextPlot++,
});
window.consoleRobot = robot;

function select(what) {
  if (what.component) state.selected = what.component;
  else if (what.connection) state.selected = what.connection.id;
  showSelection();
  if (state.system) {
    renderTree($('tree'), state.system.naming, state.selected, treeSelect);
    diagram.update(state.system, state.selected);
  }
}

// The console reads the figures of the component whose panel is open, and
// of no other.
function tellShown(path, again = false) {
  if (path === (state.shown || '') && !again) return;
  state.shown = path;
  live.post({ op: 'show', path });
}

function showSelection() {
  const c = state.system && state.selected
    ? state.system.components.find((x) => x.path === state.selected) : null;
  tellShown(c ? c.path : '');
  if (!state.system || !state.selected) return panel.showNothing();
  if (c) return panel.component(c);
  const k = connections(state.system.components).find((x) => x.id === state.selected);
  if (k) return panel.connection(k);
  return panel.showNothing();
}

function editing() {
  const a = document.activeElement;
  return a && $('panel').contains(a) && (a.tagName === 'INPUT' || a.tagName === 'SELECT');
}

function update(system) {
  state.system = system;
  state.readOnly = !!system.read_only;
  $('readonly').hidden = !state.readOnly;
  renderTree($('tree'), system.naming, state.selected, treeSelect);
  diagram.update(system, state.selected);
  if (!editing() && !$('confirm').open) showSelection();
  refreshPorts(system);
  robot.update(system);
}

function refreshPorts(system) {
  const select = $('plot-port');
  const current = select.value;
  const ports = [];
  for (const c of system.components) {
    for (const p of c.ports || []) {
      if (p.port_type === 'DataOutPort') ports.push(`${c.path}:${p.name}`);
    }
  }
  const key = ports.join('\n');
  if (select.dataset.key === key) return;
  select.dataset.key = key;
  select.replaceChildren(...ports.map((p) => {
    const o = document.createElement('option');
    o.value = p;
    o.textContent = p.split('/').pop();
    return o;
  }));
  if (ports.includes(current)) select.value = current;
}

// Entry names of a port: the model's joint names where the port carries
// the joint layout (the controller's and the plant's joint ports); the
// controller's targets carry the drive terms where the wheels' angles would be
// (robot3d.js's notAngles).
function entryNames(port) {
  const joints = (state.system && state.system.joints) || [];
  const name = port.split(':').pop();
  if (!/^(q|dq|ddq)_(cur|ref)(_out|_in)?$/.test(name) || !joints.length) return [];
  const names = joints.slice();
  [...notAngles(port)].forEach((entry, k) => { names[entry] = `drive ${k}`; });
  return names;
}

function addPlot(port, entriesText, seconds) {
  const names = entryNames(port);
  const entries = parseEntries(entriesText, names);
  const labels = entries.map((i) => names[i] || `[${i}]`);
  const plot = new Plot($('plots'), {
    id: state.nextPlot++, port, entries, seconds, labels, live, onClose: closePlot,
  });
  state.plots.set(plot.id, plot);
  return plot;
}
window.consoleAddPlot = addPlot;

function closePlot(plot) {
  plot.close();
  state.plots.delete(plot.id);
}

$('plot-form').addEventListener('submit', (e) => {
  e.preventDefault();
  $('plot-error').textContent = '';
  try {
    const seconds = Math.min(60, Math.max(1, Number($('plot-seconds').value) || 10));
    addPlot($('plot-port').value, $('plot-entries').value, seconds);
  } catch (error) {
    report(error.message);
  }
});

function connectDialog(from, to) {
  const dialog = $('connect-dialog');
  $('connect-text').textContent = `Connect ${from.split('/').pop()} to ${to.split('/').pop()}`;
  dialog.returnValue = '';
  dialog.showModal();
  dialog.addEventListener('close', async () => {
    if (dialog.returnValue !== 'ok') return;
    const form = $('connect-form');
    const request = {
      op: 'connect', from, to,
      subscription: form.subscription.value,
      policy: form.policy.value,
      rate: form.rate.value === '' ? null : Number(form.rate.value),
      buffer: form.buffer.value === '' ? null : Number(form.buffer.value),
    };
    try {
      await act(request);
    } catch (error) {
      report(error.message);
    }
  }, { once: true });
}

async function all(op, question) {
  if (!state.system) return;
  if (question && !(await confirmAction(question))) return;
  const failures = [];
  for (const c of state.system.components) {
    if (c.status !== 'ok') continue;
    try {
      await act({ op, path: c.path, context: 0 });
    } catch (error) {
      failures.push(error.message);
    }
  }
  if (failures.length) report(failures.join('; '));
}
$('all-activate').onclick = () => all('activate');
$('all-deactivate').onclick = () => all('deactivate', 'Deactivate every component on the diagram?');
$('all-reset').onclick = () => all('reset');
$('all-exit').onclick = () => all('exit', 'End every component on the diagram? Their processes exit.');

// The answering components as a system file in the console's folder, with
// their places on the diagram.
$('save').onclick = async () => {
  const positions = {};
  for (const [p, at] of Object.entries(diagram.positions())) positions[p] = [Math.round(at.x), Math.round(at.y)];
  try {
    const done = await act({ op: 'save', file: $('save-name').value, positions });
    report(`saved ${done.components} components in ${done.file}`);
  } catch (error) {
    report(error.message);
  }
};

function frame() {
  for (const plot of state.plots.values()) plot.draw();
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
