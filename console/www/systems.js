// System files of the console's systems folder: one opened is shown line by
// line, as `rtc up` checks it before any change, with every fault at its
// line and the plan of changes; Up and Down run it, each step shown as the
// console reports it running.
import { make } from './dom.js';

export class SystemsPane {
  constructor(container, { act, confirm }) {
    this.act = act;
    this.confirm = confirm;
    this.name = make('input', { id: 'sys-name', size: 28, placeholder: 'file in the systems folder' });
    this.files = make('datalist', { id: 'sys-files' });
    this.name.setAttribute('list', 'sys-files');
    const open = make('button', { id: 'sys-open', textContent: 'Open' });
    const up = make('button', { id: 'sys-up', textContent: 'Up' });
    const down = make('button', { id: 'sys-down', textContent: 'Down' });
    this.message = make('p', { id: 'sys-message', role: 'alert' });
    this.lines = make('ol', { id: 'sys-lines' });
    this.steps = make('ol', { id: 'sys-steps' });
    this.folder = make('span', { className: 'hint' });
    open.onclick = () => this.open();
    up.onclick = () => this.run('sys-up');
    down.onclick = () => this.run('sys-down');
    this.name.onfocus = () => this.list();
    container.append(make('h2', { textContent: 'System files' }), this.folder,
      make('div', { className: 'buttons' }, this.name, this.files, open, up, down),
      this.message, this.lines, make('h3', { textContent: 'Steps' }), this.steps);
  }

  async list() {
    try {
      const data = await this.act({ op: 'sys-list' });
      this.folder.textContent = ` in ${data.folder}`;
      this.files.replaceChildren(...data.files.map((f) => make('option', { value: f })));
    } catch (error) {
      this.say(error.message, true);
    }
  }

  say(text, failed) {
    this.message.textContent = text;
    this.message.classList.toggle('error', failed);
  }

  // The file's lines, each fault under its line (a fault of the file as a
  // whole, line 0, above them).
  showFile(data) {
    const at = new Map();
    for (const p of data.problems) at.set(p.line, [...(at.get(p.line) || []), p.what]);
    const rows = data.text.split('\n');
    if (rows.length && rows[rows.length - 1] === '') rows.pop();
    const items = rows.map((text, i) => {
      const li = make('li', {}, make('code', { textContent: text }));
      li.dataset.line = i + 1;
      for (const what of at.get(i + 1) || []) li.append(make('span', { className: 'problem error', textContent: what }));
      if (at.has(i + 1)) li.classList.add('faulty');
      return li;
    });
    this.lines.replaceChildren(...items);
    for (const what of at.get(0) || []) this.lines.prepend(make('li', { className: 'problem error whole', textContent: what }));
  }

  showSteps(steps) {
    this.steps.replaceChildren(...steps.map((s) => this.step(s)));
  }

  step(s) {
    const li = make('li', { className: `step ${s.outcome}`, textContent: `${s.text}${s.error ? `: ${s.error}` : ''}` });
    li.dataset.kind = s.kind;
    li.dataset.line = s.line;
    return li;
  }

  // A step the console reports while a run goes on.
  stepDone(message) {
    if (message.file === this.current) this.steps.append(this.step(message.step));
  }

  async open() {
    this.say('', false);
    this.current = this.name.value;
    try {
      const data = await this.act({ op: 'sys-open', file: this.current });
      this.showFile(data);
      this.showSteps(data.steps);
      this.say(data.ok ? `${data.steps.length} changes to make` : `${data.problems.length} problems: nothing is changed`, !data.ok);
    } catch (error) {
      this.lines.replaceChildren();
      this.steps.replaceChildren();
      this.say(error.message, true);
    }
  }

  async run(op) {
    this.current = this.name.value;
    const verb = op === 'sys-up' ? 'Bring up' : 'Take down';
    if (!(await this.confirm(`${verb} ${this.current}?`))) return;
    this.steps.replaceChildren();
    this.say(`${verb}…`, false);
    try {
      const data = await this.act({ op, file: this.current });
      this.showFile(data);
      if (!data.ok) this.showSteps([...data.steps, ...(data.undo || [])]);
      this.say(data.ok ? `${op === "sys-up" ? "up" : "down"}: done` : (data.failures || data.problems.map((p) => p.text)).join("\n"), !data.ok);
    } catch (error) {
      this.say(error.message, true);
    }
  }
}
