// The system diagram: each component a box (in-ports on the left, out-ports
// on the right, service ports along the bottom; its state and status as its
// colour; its execution context's kind and rate under its name), each
// connection an edge from out-port to in-port labelled with its
// subscription. ELK's layered layout places the boxes left to right when
// the set of boxes, ports or edges changes; a box the user dragged keeps
// its place (remembered in the page's storage, and saved with a system
// file). Dragging from an out-port to an in-port asks for a connection;
// clicking an edge selects it. Everything is SVG with its names as text.
const NS = 'http://www.w3.org/2000/svg';
const WIDTH = 210;
const ROW = 18;
const HEAD = 40;
export const CONSOLE_PREFIX = 'console:';

function el(name, attrs = {}, text) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function portKind(port) {
  if (port.port_type === 'DataInPort') return 'in';
  if (port.port_type === 'DataOutPort') return 'out';
  return 'service';
}

// The connections of the system: one per connector id, with its ends.
export function connections(components) {
  const byId = new Map();
  for (const c of components) {
    for (const p of c.ports || []) {
      for (const k of p.connectors || []) {
        if (!byId.has(k.id)) byId.set(k.id, { id: k.id, name: k.name, properties: k.properties, ends: [] });
        byId.get(k.id).ends.push({ component: c.path, port: p.name, kind: portKind(p) });
      }
    }
  }
  return [...byId.values()];
}

export class Diagram {
  constructor(svg, { onSelect, onConnect }) {
    this.svg = svg;
    this.onSelect = onSelect;
    this.onConnect = onConnect;
    this.layoutKey = '';
    this.layout = new Map();
    this.moved = new Map(JSON.parse(localStorage.getItem('console.positions') || '[]'));
    this.selected = null;
    this.dragging = null;
    this.elk = new window.ELK();
    svg.addEventListener('mousemove', (e) => this.drag(e));
    svg.addEventListener('mouseup', (e) => this.drop(e));
  }

  geometry(c) {
    const ports = c.ports || [];
    const ins = ports.filter((p) => portKind(p) === 'in');
    const outs = ports.filter((p) => portKind(p) === 'out');
    const services = ports.filter((p) => portKind(p) === 'service');
    const height = HEAD + Math.max(ins.length, outs.length, 1) * ROW + (services.length ? ROW + 6 : 6);
    const at = new Map();
    ins.forEach((p, i) => at.set(p.name, { x: 0, y: HEAD + i * ROW + 6, kind: 'in' }));
    outs.forEach((p, i) => at.set(p.name, { x: WIDTH, y: HEAD + i * ROW + 6, kind: 'out' }));
    const step = WIDTH / (services.length + 1);
    services.forEach((p, i) => at.set(p.name, { x: step * (i + 1), y: height, kind: 'service' }));
    return { width: WIDTH, height, at };
  }

  position(path) {
    return this.moved.get(path) || this.layout.get(path) || { x: 20, y: 20 };
  }

  positions() {
    const out = {};
    for (const path of this.paths || []) out[path] = this.position(path);
    return out;
  }

  async update(system, selected) {
    this.system = system;
    this.selected = selected;
    const components = system.components;
    this.paths = components.map((c) => c.path);
    const links = connections(components).filter((k) => !k.name.startsWith(CONSOLE_PREFIX));
    const key = JSON.stringify([components.map((c) => [c.path, (c.ports || []).map((p) => p.name)]),
      links.map((k) => k.id)]);
    if (key !== this.layoutKey) {
      this.layoutKey = key;
      await this.relayout(components, links);
    }
    if (!this.dragging) this.render();
  }

  async relayout(components, links) {
    const graph = {
      id: 'root',
      layoutOptions: {
        'elk.algorithm': 'layered',
        'elk.direction': 'RIGHT',
        'elk.spacing.nodeNode': '40',
        'elk.layered.spacing.nodeNodeBetweenLayers': '90',
        'elk.padding': '[top=20,left=20,bottom=20,right=20]',
      },
      children: components.map((c) => {
        const g = this.geometry(c);
        return {
          id: c.path,
          width: g.width,
          height: g.height,
          layoutOptions: { 'elk.portConstraints': 'FIXED_POS' },
          ports: [...g.at.entries()].map(([name, p]) => ({
            id: `${c.path}:${name}`, x: p.x - 4, y: p.y - 4, width: 8, height: 8,
          })),
        };
      }),
      edges: [],
    };
    for (const k of links) {
      const from = k.ends.find((e) => e.kind === 'out');
      const to = k.ends.find((e) => e.kind === 'in');
      if (from && to) {
        graph.edges.push({ id: k.id, sources: [`${from.component}:${from.port}`], targets: [`${to.component}:${to.port}`] });
      }
    }
    try {
      const done = await this.elk.layout(graph);
      this.layout = new Map(done.children.map((n) => [n.id, { x: n.x, y: n.y }]));
    } catch (error) {
      console.error('layout failed', error);
    }
  }

  portPoint(path, port) {
    const c = this.system.components.find((x) => x.path === path);
    if (!c) return null;
    const g = this.geometry(c);
    const p = g.at.get(port);
    if (!p) return null;
    const at = this.position(path);
    return { x: at.x + p.x, y: at.y + p.y };
  }

  render() {
    const svg = this.svg;
    svg.replaceChildren();
    const components = this.system.components;
    const plotted = new Set(this.system.plotted || []);
    let maxX = 600;
    let maxY = 300;
    const edges = el('g', { class: 'edges' });
    svg.append(edges);
    for (const c of components) {
      const g = this.geometry(c);
      const at = this.position(c.path);
      maxX = Math.max(maxX, at.x + g.width + 120);
      maxY = Math.max(maxY, at.y + g.height + 40);
      const status = (c.status || 'unknown').replace(' ', '-');
      const node = el('g', {
        class: `node state-${c.state || 'Unknown'} status-${status}${c.path === this.selected ? ' selected' : ''}`,
        transform: `translate(${at.x},${at.y})`,
        'data-path': c.path,
        'data-state': c.state || 'Unknown',
        'data-status': c.status || 'unknown',
      });
      const box = el('rect', { class: 'box', width: g.width, height: g.height });
      node.append(box);
      node.append(el('text', { class: 'title', x: 8, y: 15 }, c.name || c.path.split('/').pop()));
      const ec = (c.contexts || [])[0];
      const sub = c.status === 'ok'
        ? `${c.state}${ec ? ` · ${ec.kind} ${+ec.rate.toFixed(3)} Hz` : ''}`
        : c.status;
      node.append(el('text', { class: 'sub', x: 8, y: 30 }, sub));
      for (const p of c.ports || []) {
        const kind = portKind(p);
        const pos = g.at.get(p.name);
        const full = `${c.path}:${p.name}`;
        const port = el('g', {
          class: `port ${kind}${plotted.has(full) ? ' plotted' : ''}`,
          'data-port': full,
          transform: `translate(${pos.x},${pos.y})`,
        });
        port.append(el('rect', { x: -5, y: -5, width: 10, height: 10 }));
        const mine = plotted.has(full) ? '; plotted: the console\'s own connection' : '';
        const title = el('title', {}, `${p.name} (${p.port_type}${p.data_type ? `, ${p.data_type}` : ''})${mine}`);
        port.append(title);
        if (kind === 'in') port.append(el('text', { x: 9, y: 4 }, p.name));
        else if (kind === 'out') port.append(el('text', { x: -9, y: 4, 'text-anchor': 'end' }, p.name));
        else port.append(el('text', { x: 0, y: -8, 'text-anchor': 'middle' }, p.name));
        if (kind === 'out') {
          port.addEventListener('mousedown', (e) => {
            e.stopPropagation();
            e.preventDefault();
            const start = this.portPoint(c.path, p.name);
            this.dragging = { kind: 'connect', from: full, start, line: null };
          });
        }
        node.append(port);
      }
      box.addEventListener('mousedown', (e) => {
        e.preventDefault();
        const origin = this.position(c.path);
        this.dragging = { kind: 'move', path: c.path, x0: e.clientX, y0: e.clientY, origin, node, movedBy: 0 };
      });
      svg.append(node);
    }
    let bottom = 0;
    for (const c of components) bottom = Math.max(bottom, this.position(c.path).y + this.geometry(c).height);
    let feedback = 0;
    for (const k of connections(components)) {
      if (k.name.startsWith(CONSOLE_PREFIX)) continue;
      const from = k.ends.find((e) => e.kind === 'out');
      const to = k.ends.find((e) => e.kind === 'in');
      const a = from && this.portPoint(from.component, from.port);
      const b = to && this.portPoint(to.component, to.port);
      const sub = (k.properties && k.properties['dataport.subscription_type']) || '';
      const group = el('g', {
        class: `edge${this.selected === k.id ? ' selected' : ''}`,
        'data-id': k.id,
        'data-name': k.name,
        'data-from': from ? `${from.component}:${from.port}` : '',
        'data-to': to ? `${to.component}:${to.port}` : '',
      });
      let d;
      let mid;
      if (a && b && b.x > a.x + 20) {
        const dx = Math.max(40, (b.x - a.x) / 2);
        d = `M${a.x},${a.y} C${a.x + dx},${a.y} ${b.x - dx},${b.y} ${b.x},${b.y}`;
        mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 - 4 };
      } else if (a && b) {
        // A feedback edge runs below the boxes, back to the in-port's side.
        const low = bottom + 24 + 16 * (feedback++);
        d = `M${a.x},${a.y} C${a.x + 40},${a.y} ${a.x + 40},${low} ${a.x},${low} `
          + `L${b.x},${low} C${b.x - 40},${low} ${b.x - 40},${b.y} ${b.x},${b.y}`;
        mid = { x: (a.x + b.x) / 2, y: low - 4 };
      } else if (a || b) {
        const p = a || b;
        const dir = a ? 1 : -1;
        d = `M${p.x},${p.y} L${p.x + dir * 50},${p.y}`;
        mid = { x: p.x + dir * 52, y: p.y - 4 };
      } else continue;
      group.append(el('path', { d }));
      group.append(el('path', { d, class: 'hit' }));
      group.append(el('text', { x: mid.x, y: mid.y, 'text-anchor': 'middle' }, `${k.name}${sub ? ` (${sub})` : ''}`));
      group.addEventListener('click', () => this.onSelect({ connection: k }));
      edges.append(group);
    }
    maxY = Math.max(maxY, bottom + 40 + 16 * feedback);
    svg.setAttribute('viewBox', `0 0 ${maxX} ${maxY}`);
    svg.style.width = `${maxX}px`;
    svg.style.height = `${maxY}px`;
  }

  svgPoint(e) {
    const m = this.svg.getScreenCTM().inverse();
    const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(m);
    return { x: p.x, y: p.y };
  }

  drag(e) {
    const d = this.dragging;
    if (!d) return;
    if (d.kind === 'move') {
      const scale = this.svg.getScreenCTM().a || 1;
      const x = d.origin.x + (e.clientX - d.x0) / scale;
      const y = d.origin.y + (e.clientY - d.y0) / scale;
      d.movedBy = Math.abs(e.clientX - d.x0) + Math.abs(e.clientY - d.y0);
      d.at = { x: Math.max(0, x), y: Math.max(0, y) };
      d.node.setAttribute('transform', `translate(${d.at.x},${d.at.y})`);
    } else {
      const p = this.svgPoint(e);
      if (!d.line) {
        d.line = el('line', { class: 'dragline', x1: d.start.x, y1: d.start.y });
        this.svg.append(d.line);
      }
      d.line.setAttribute('x2', p.x);
      d.line.setAttribute('y2', p.y);
    }
  }

  drop(e) {
    const d = this.dragging;
    this.dragging = null;
    if (!d) return;
    if (d.kind === 'move') {
      if (d.movedBy > 3 && d.at) {
        this.moved.set(d.path, d.at);
        localStorage.setItem('console.positions', JSON.stringify([...this.moved]));
        this.render();
      } else {
        this.onSelect({ component: d.path });
      }
      return;
    }
    if (d.line) d.line.remove();
    const target = e.target.closest && e.target.closest('.port.in');
    if (target) this.onConnect(d.from, target.dataset.port);
  }
}
