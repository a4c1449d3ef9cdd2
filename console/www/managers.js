// The managers of the naming tree: a chosen manager (and each of its
// slaves) with its modules, factories and components, and its operations:
// load a module of its load path, create a component from a factory with
// its arguments ("key=value&..."), delete a component. A refusal is shown
// at the manager it concerns, as the console words it for rtc mgr too.
import { make } from './dom.js';

export class ManagerPane {
  constructor(container, { act, confirm }) {
    this.container = container;
    this.act = act;
    this.confirm = confirm;
    this.manager = null;
  }

  async show(manager) {
    this.manager = manager;
    this.container.hidden = false;
    await this.request({ op: 'mgr-show', manager }, manager);
  }

  // Runs a request on a manager and shows the master's answer, or the
  // refusal at the manager it was meant for.
  async request(request, target) {
    try {
      const data = await this.act(request);
      if (request.manager === this.manager) this.render(data);
      else await this.show(this.manager);
      if (data.path) this.say(target, `created ${data.path}`, false);
    } catch (error) {
      if (!this.container.querySelector('.manager')) this.render({ manager: this.manager, name: this.manager, slaves: [] });
      this.say(target, error.message, true);
    }
  }

  say(target, text, failed) {
    for (const block of this.container.querySelectorAll('.manager')) {
      if (block.dataset.manager !== target) continue;
      const message = block.querySelector('.mgr-message');
      message.textContent = text;
      message.classList.toggle('error', failed);
    }
  }

  render(data) {
    const blocks = [this.block(data, true), ...(data.slaves || []).map((s) => this.block(s, false))];
    this.container.replaceChildren(make('h2', { textContent: 'Managers' }), ...blocks);
  }

  block(m, master) {
    const section = make('section', { className: 'manager' });
    section.dataset.manager = m.manager;
    section.append(make('h3', { textContent: `${m.name || m.manager} (${m.master || master ? 'master' : 'slave'})` }));
    section.append(make('p', { className: 'mgr-message', role: 'alert' }));
    if (m.error) {
      section.querySelector('.mgr-message').textContent = m.error;
      return section;
    }
    const loaded = make('ul', { className: 'loaded' }, ...(m.loaded || []).map((x) => make('li', { textContent: `${x.name} (${x.detail})` })));
    const module = make('input', { className: 'mgr-module', size: 22, placeholder: 'module file (in its load path)' });
    const init = make('input', { className: 'mgr-init', size: 14, placeholder: 'init function' });
    const list = make('datalist', { id: `loadable-${Math.random().toString(36).slice(2)}` },
      ...(m.loadable || []).map((x) => make('option', { value: x.name })));
    module.setAttribute('list', list.id);
    const load = make('button', { className: 'mgr-load', textContent: 'Load' });
    load.onclick = () => this.request({ op: 'mgr-load', manager: m.manager, module: module.value, init: init.value }, m.manager);
    section.append(make('h4', { textContent: 'Modules' }), loaded,
      make('div', { className: 'buttons' }, module, list, init, load),
      make('p', { className: 'hint', textContent: `loadable: ${(m.loadable || []).map((x) => x.name).join(', ') || 'none'}` }));

    const factories = make('ul', { className: 'factories' });
    for (const f of m.factories || []) {
      const args = make('input', { className: 'mgr-args', size: 22, placeholder: 'key=value&...' });
      const create = make('button', { className: 'mgr-create', textContent: 'Create' });
      create.onclick = () => this.request({ op: 'mgr-create', manager: m.manager, type: f.type, args: args.value }, m.manager);
      const li = make('li', {}, make('span', { textContent: `${f.type} ` }), args, create);
      li.dataset.type = f.type;
      li.title = f.properties.map(([k, v]) => `${k}: ${v}`).join('\n');
      factories.append(li);
    }
    section.append(make('h4', { textContent: 'Factories' }), factories);

    const components = make('ul', { className: 'components' });
    for (const c of m.components || []) {
      const remove = make('button', { className: 'mgr-delete', textContent: 'Delete' });
      remove.onclick = async () => {
        if (!(await this.confirm(`Delete ${c.instance}? The manager ends the component.`))) return;
        await this.request({ op: 'mgr-delete', manager: m.manager, instance: c.instance }, m.manager);
      };
      const li = make('li', {}, make('span', { textContent: `${c.instance} (${c.type}) ` }), remove);
      li.dataset.instance = c.instance;
      components.append(li);
    }
    section.append(make('h4', { textContent: 'Components' }), components);
    return section;
  }
}
