// The selection's panel: a component's state, its life-cycle actions, its
// execution contexts (kind, rate that can be set, the context's figures)
// and its configuration (sets, the active one, each parameter editable; a
// refusal is shown at its field); or a connection's properties and its
// removal.
function h(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null) e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

export class Panel {
  constructor(container, { act, confirm, report }) {
    this.container = container;
    this.act = act;
    this.confirm = confirm;
    this.report = report;
    this.conf = null;
    this.confPath = null;
    this.fieldErrors = new Map();
  }

  showNothing() {
    this.key = null;
    this.container.replaceChildren(h('p', { class: 'hint' }, 'Select a component or a connection.'));
  }

  async loadConf(path) {
    this.confPath = path;
    try {
      this.conf = await this.act({ op: 'conf', path });
    } catch (error) {
      this.conf = { error: error.message };
    }
  }

  // Rebuilt when the component's ports, state, status or configuration
  // change; the context figures, which change with every poll, are updated
  // in place, so that a button keeps its place under the pointer.
  component(c, force = false) {
    if (this.confPath !== c.path) {
      this.conf = null;
      this.fieldErrors.clear();
      this.loadConf(c.path).then(() => {
        if (this.last && this.last.path === c.path) this.component(this.last, true);
      });
    }
    this.last = c;
    const key = JSON.stringify([c.path, c.state, c.status, c.error, c.ports,
      (c.contexts || []).map((ec) => [ec.kind, ec.rate, ec.state]), this.conf, [...this.fieldErrors]]);
    if (!force && key === this.key && this.container.querySelector('#panel-status')) {
      (c.contexts || []).forEach((ec, i) => {
        const table = this.container.querySelector(`table[data-figures="${i}"]`);
        if (!table) return;
        for (const row of table.rows) {
          const v = (ec.figures || {})[row.dataset.figure];
          if (v !== undefined) row.cells[1].textContent = v;
        }
      });
      return;
    }
    this.key = key;
    const status = h('p', { id: 'panel-status' }, `${c.state || ''} · ${c.status}${c.error ? ` (${c.error})` : ''}`);
    const life = h('div', { class: 'buttons', role: 'toolbar' });
    const run = (op, question) => async () => {
      if (question && !(await this.confirm(question))) return;
      try {
        await this.act({ op, path: c.path, context: 0 });
      } catch (error) {
        this.report(error.message);
      }
    };
    life.append(
      h('button', { id: 'act-activate', onclick: run('activate') }, 'Activate'),
      h('button', { id: 'act-deactivate', onclick: run('deactivate') }, 'Deactivate'),
      h('button', { id: 'act-reset', onclick: run('reset') }, 'Reset'),
      h('button', { id: 'act-exit', onclick: run('exit', `End ${c.name}? Its process exits.`) }, 'Exit'),
    );
    const contexts = h('div');
    (c.contexts || []).forEach((ec, i) => {
      const rate = h('input', { type: 'number', step: 'any', min: '0', value: ec.rate, id: `ec-rate-${i}`, 'aria-label': 'rate in Hz' });
      const error = h('span', { class: 'field-error' });
      const set = h('button', {
        onclick: async () => {
          error.textContent = '';
          try {
            await this.act({ op: 'ec-rate', path: c.path, context: i, rate: Number(rate.value) });
          } catch (e) {
            error.textContent = e.message;
          }
        },
      }, 'Set rate');
      const figures = h('table', { 'data-figures': i });
      for (const [k, v] of Object.entries(ec.figures || {})) {
        figures.append(h('tr', { 'data-figure': k }, h('td', {}, k.replace(/^stats\./, '')), h('td', {}, v)));
      }
      contexts.append(h('h3', {}, `Context ${i}: ${ec.kind}, ${ec.state}`), h('div', {}, rate, set, error), figures);
    });
    this.container.replaceChildren(
      h('h2', {}, c.name || c.path), h('p', { class: 'path' }, c.path), status, life, contexts, this.confView(c));
  }

  confView(c) {
    const view = h('div', { id: 'conf' }, h('h3', {}, 'Configuration'));
    if (!this.conf) return view;
    if (this.conf.error) {
      view.append(h('p', { class: 'error' }, this.conf.error));
      return view;
    }
    for (const set of this.conf.sets) {
      const active = set.id === this.conf.active;
      const title = h('h4', {}, `${set.id}${active ? ' (active)' : ''} `);
      if (!active) {
        title.append(h('button', {
          onclick: async () => {
            try {
              this.conf = await this.act({ op: 'conf-activate', path: c.path, set: set.id });
            } catch (e) {
              this.report(e.message);
            }
            this.component(this.last, true);
          },
        }, 'Make active'));
      }
      const table = h('table');
      for (const p of set.parameters) {
        const key = `${set.id}.${p.name}`;
        const input = h('input', { value: p.value, 'data-set': set.id, 'data-param': p.name, 'aria-label': `${set.id} ${p.name}` });
        const error = h('span', { class: 'field-error', 'data-error': key }, this.fieldErrors.get(key) || '');
        input.addEventListener('change', async () => {
          try {
            this.conf = await this.act({ op: 'conf-set', path: c.path, set: set.id, param: p.name, value: input.value });
            this.fieldErrors.delete(key);
          } catch (e) {
            this.fieldErrors.set(key, e.message);
            await this.loadConf(c.path);
          }
          this.component(this.last, true);
        });
        table.append(h('tr', {}, h('td', {}, p.name), h('td', {}, input, error)));
      }
      view.append(title, table);
    }
    return view;
  }

  connection(k) {
    const key = JSON.stringify(k);
    if (key === this.key && this.container.querySelector('#act-disconnect')) return;
    this.key = key;
    const props = h('table');
    for (const [key, v] of Object.entries(k.properties || {})) props.append(h('tr', {}, h('td', {}, key), h('td', {}, v)));
    const out = k.ends.find((e) => e.kind === 'out') || k.ends[0];
    const remove = h('button', {
      id: 'act-disconnect',
      onclick: async () => {
        if (!(await this.confirm(`Remove the connection ${k.name}?`))) return;
        try {
          await this.act({ op: 'disconnect', port: `${out.component}:${out.port}`, connector: k.id, touches: k.ends.map((e) => e.component) });
          this.showNothing();
        } catch (e) {
          this.report(e.message);
        }
      },
    }, 'Disconnect');
    this.container.replaceChildren(
      h('h2', {}, k.name), h('p', {}, k.ends.map((e) => `${e.component.split('/').pop()}:${e.port}`).join(' → ')),
      h('p', {}, `id ${k.id}`), props, h('div', { class: 'buttons' }, remove));
  }
}
