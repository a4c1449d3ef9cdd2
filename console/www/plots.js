// Live plots. Each plot asks the console for some entries of one out-port
// over a window; the console answers with binary frames of rows (the
// samples' own time stamp, then min and max per entry over one pixel
// column), so a spike shorter than a pixel still shows, as the band between
// min and max. A row of NaN is a gap (samples lost). The chart is redrawn at
// the screen's rate while not paused; the CSV export is the console's
// window of the port's raw samples.
import uPlot from '/vendor/uPlot.esm.js';

const COLOURS = ['#2563eb', '#dc2626', '#16a34a', '#9333ea', '#ea580c', '#0891b2', '#be185d', '#65a30d'];

// "0-3,7" or joint names ("r_elbow_pitch, head_pan") into indices.
export function parseEntries(text, names) {
  const out = [];
  for (const raw of text.split(',')) {
    const item = raw.trim();
    if (!item) continue;
    const range = item.match(/^(\d+)\s*-\s*(\d+)$/);
    if (range) {
      for (let i = +range[1]; i <= +range[2]; i++) out.push(i);
    } else if (/^\d+$/.test(item)) {
      out.push(+item);
    } else {
      const i = names.indexOf(item);
      if (i < 0) throw new Error(`no entry named ${item}`);
      out.push(i);
    }
  }
  if (!out.length) throw new Error('no entries');
  if (out.length > 32) throw new Error('at most 32 entries in one plot');
  return out;
}

export class Plot {
  constructor(container, { id, port, entries, seconds, labels, live, onClose }) {
    Object.assign(this, { id, port, entries, seconds, live });
    this.generation = 0;
    this.paused = false;
    this.frames = 0;
    this.rows = [];
    this.dirty = false;
    const box = document.createElement('div');
    box.className = 'plot';
    box.dataset.port = port;
    box.dataset.plot = id;
    const head = document.createElement('header');
    const title = document.createElement('h3');
    title.textContent = `${port.split('/').pop()} [${labels.join(', ')}]`;
    const pause = document.createElement('button');
    pause.textContent = 'Pause';
    pause.className = 'pause';
    pause.onclick = () => {
      this.paused = !this.paused;
      pause.textContent = this.paused ? 'Resume' : 'Pause';
      this.dirty = true;
    };
    const csv = document.createElement('a');
    csv.textContent = 'CSV';
    csv.className = 'csv';
    csv.href = `/csv?port=${encodeURIComponent(port)}&seconds=${seconds}`;
    csv.download = `${port.split('/').pop().replace(/[^A-Za-z0-9_.-]/g, '_')}.csv`;
    const close = document.createElement('button');
    close.textContent = 'Close';
    close.onclick = () => onClose(this);
    head.append(title, pause, csv, close);
    const chart = document.createElement('div');
    box.append(head, chart);
    container.append(box);
    this.box = box;
    this.chartBox = chart;
    this.labels = labels;
    this.columns = Math.max(200, Math.floor(chart.clientWidth || 520));
    this.subscribe();
  }

  subscribe() {
    this.generation++;
    this.rows = [];
    this.live.post({
      op: 'plot', plot: this.id, generation: this.generation, port: this.port,
      entries: this.entries, seconds: this.seconds, columns: this.columns,
    });
  }

  makeChart(t0) {
    const series = [{}];
    const bands = [];
    this.labels.forEach((label, i) => {
      const stroke = COLOURS[i % COLOURS.length];
      series.push({ label, stroke, width: 1 });
      series.push({ label: `${label} max`, stroke, width: 1, show: true });
      bands.push({ series: [2 * i + 2, 2 * i + 1], fill: `${stroke}33` });
    });
    this.epoch = t0 > 1e9;
    this.chart = new uPlot({
      width: this.columns,
      height: 220,
      series,
      bands,
      scales: { x: { time: this.epoch } },
      legend: { show: true },
      cursor: { drag: { x: false, y: false } },
    }, [[], ...this.labels.flatMap(() => [[], []])], this.chartBox);
  }

  // A frame: [plot, generation, rows, width, flags, rows...].
  frame(values) {
    if (values[1] !== this.generation) return;
    const count = values[2];
    const width = values[3];
    if (values[4] === 1 && this.rows.length) this.rows.pop();
    // The sender started its time again: so does the plot.
    if (count && this.rows.length && values[5] < this.rows[this.rows.length - 1][0]) this.rows = [];
    for (let r = 0; r < count; r++) {
      const row = Array.from(values.subarray(5 + r * width, 5 + (r + 1) * width), (v) => (Number.isNaN(v) ? null : v));
      this.rows.push(row);
    }
    const newest = this.rows.length ? this.rows[this.rows.length - 1][0] : 0;
    let drop = 0;
    while (drop < this.rows.length && this.rows[drop][0] < newest - this.seconds) drop++;
    if (drop) this.rows.splice(0, drop);
    this.frames++;
    this.lastFrame = performance.now();
    this.dirty = true;
  }

  draw() {
    if (!this.dirty || this.paused || !this.rows.length) return;
    this.dirty = false;
    if (!this.chart) this.makeChart(this.rows[0][0]);
    const columns = this.rows[0].length;
    const data = [];
    for (let c = 0; c < columns; c++) data.push(this.rows.map((r) => r[c]));
    this.chart.setData(data);
  }

  // The rows as the chart has them, for tests and the CSV of what is shown.
  shown() { return this.rows.slice(); }

  close() {
    this.live.post({ op: 'unplot', plot: this.id });
    if (this.chart) this.chart.destroy();
    this.box.remove();
  }
}
