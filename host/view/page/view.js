// The page of kvx view: the traces the server holds, drawn with uPlot; the capture,
// files, cursors and measurements; the driver's dialogs and boxes as forms.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf'];
  const prefixes = [[1e9, 'G'], [1e6, 'M'], [1e3, 'k'], [1, ''], [1e-3, 'm'], [1e-6, 'u'], [1e-9, 'n'], [1e-12, 'p']];
  const levelsPerDivision = 25;

  // What the tests and the benchmark read: every draw counted and timed.
  const probe = { draws: 0, lastDrawMs: 0, firstDrawMs: 0, updates: 0 };
  window.kvxView = probe;
  probe.xRange = () => (page.plot ? [page.plot.scales.x.min, page.plot.scales.x.max] : null);
  probe.plotWidth = () => (page.plot ? page.plot.over.clientWidth : 0);
  probe.zoomTo = (range) => zoomTo(range);

  const page = {
    state: null,          // the server's last state
    traces: new Map(),    // id -> {meta, levels}
    range: null,          // [t0, t1] in seconds, null for the whole record
    cursors: { t1: null, t2: null, v1: null, v2: null },
    plot: null,
    plotKey: '',
    busyFetching: false,
    wanted: false,
    justSelected: false,
  };

  // "12.5 us", "-300 mV", "2 s": three significant digits and a prefix, as the host writes them.
  function engineering(value, unit) {
    if (value === null || value === undefined || !isFinite(value)) return '–';
    if (value === 0) return '0 ' + unit;
    const size = Math.abs(value);
    // Below the smallest prefix (the rounding left of a zero mean): the plain exponent.
    if (size < 0.9995e-12) return value.toPrecision(3) + ' ' + unit;
    let [factor, prefix] = prefixes[prefixes.length - 1];
    for (const [f, p] of prefixes) {
      if (size >= f * 0.9995) { factor = f; prefix = p; break; }
    }
    return Number((value / factor).toPrecision(3)) + ' ' + prefix + unit;
  }

  // "1.5 ms", "1.5ms", "0.0015", "2u": a number with an optional prefix and unit; null when it is none.
  function quantity(text, unit) {
    const match = /^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*([GMkmunpµ]?)\s*([a-zA-Z]*)\s*$/.exec(text);
    if (!match || (match[3] && match[3].toLowerCase() !== unit.toLowerCase())) return null;
    const factor = { G: 1e9, M: 1e6, k: 1e3, '': 1, m: 1e-3, u: 1e-6, 'µ': 1e-6, n: 1e-9, p: 1e-12 }[match[2]];
    return Number(match[1]) * factor;
  }

  async function call(path, options) {
    const response = await fetch(path, options);
    const type = response.headers.get('Content-Type') || '';
    const body = type.startsWith('application/json') ? await response.json() : null;
    if (!response.ok) throw new Error((body && body.error) || response.status + ' ' + response.statusText);
    return body;
  }
  const post = (path, body) => call(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}),
  });

  function say(kind, text) {
    const line = document.createElement('li');
    line.className = kind;
    line.textContent = text;
    $('messages').appendChild(line);
    $('messages').scrollTop = $('messages').scrollHeight;
  }
  const failed = (error) => say('trouble', error.message);

  // The binary levels of a trace (see trace_transfer.h) as times and volts.
  function decode(buffer) {
    const view = new DataView(buffer);
    if (String.fromCharCode(...new Uint8Array(buffer, 0, 4)) !== 'KVXT') throw new Error('not a trace');
    const flags = view.getUint32(8, true);
    const count = view.getUint32(12, true);
    const from = view.getUint32(20, true);
    const interval = view.getFloat64(32, true);
    const perLevel = view.getFloat64(40, true);
    const zero = view.getFloat64(48, true);
    const step = view.getFloat64(56, true);
    const upper = new Int32Array(buffer, 64, count);
    const lower = flags & 1 ? new Int32Array(buffer, 64 + 4 * count, count) : null;
    const x = new Float64Array(count), high = new Float64Array(count);
    const low = lower ? new Float64Array(count) : null;
    for (let i = 0; i < count; i++) {
      x[i] = (from + i * step) * interval;
      high[i] = zero + upper[i] * perLevel;
      if (low) low[i] = zero + lower[i] * perLevel;
    }
    return { x, high, low, points: view.getUint32(16, true), interval, perLevel };
  }

  function columns() {
    return Math.max(100, Math.round($('plot').clientWidth || 800));
  }

  function query(range) {
    let text = 'columns=' + columns();
    if (range) text += '&from=' + range[0] + '&to=' + range[1];
    return text;
  }

  async function fetchLevels(id, range) {
    const response = await fetch('/api/traces/' + id + '/levels?' + query(range));
    if (!response.ok) throw new Error('trace ' + id + ': ' + response.status);
    return decode(await response.arrayBuffer());
  }

  // The traces in the state, fetched again where they changed or the range moved.
  async function refresh(force) {
    const state = page.state;
    if (!state) return;
    const wantedIds = new Set(state.traces.map((t) => t.id));
    for (const id of [...page.traces.keys()]) if (!wantedIds.has(id)) page.traces.delete(id);
    const started = performance.now();
    await Promise.all(state.traces.map(async (meta) => {
      const known = page.traces.get(meta.id);
      if (!force && known && known.meta.version === meta.version) return;
      const levels = await fetchLevels(meta.id, page.range);
      page.traces.set(meta.id, { meta, levels });
    }));
    draw(started);
    measure();
  }

  // Fetches as the state changes, one round at a time: a page slower than the capture
  // skips to the latest acquisition.
  async function update(force) {
    page.wanted = page.wanted || force || 'changed';
    if (page.busyFetching) return;
    page.busyFetching = true;
    try {
      while (page.wanted) {
        const forced = page.wanted === true;
        page.wanted = false;
        await refresh(forced);
      }
    } catch (error) {
      failed(error);
    } finally {
      page.busyFetching = false;
    }
  }

  function traceOrder() {
    return page.state ? page.state.traces.filter((t) => page.traces.has(t.id)) : [];
  }

  // Aligned data for uPlot: one time axis, the upper (or highest) and lower values of each trace.
  function plotData(traces) {
    const tables = traces.map((t) => {
      const l = page.traces.get(t.id).levels;
      return l.low ? [l.x, l.high, l.low] : [l.x, l.high];
    });
    if (tables.length === 0) return [[]];
    if (tables.length === 1) return tables[0];
    return uPlot.join(tables);
  }

  // The scope's divisions (50 points each) where they make a readable grid, else
  // about ten round ones across the view.
  function roundStep(span, divisions) {
    const raw = span / divisions;
    const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const multiple of [1, 2, 5, 10]) if (raw <= multiple * magnitude) return multiple * magnitude;
    return 10 * magnitude;
  }

  function timeDivisions(u, axis, min, max) {
    const first = traceOrder()[0];
    const span = max - min;
    if (!(span > 0)) return [min];
    let step = first ? first.sampleInterval * 50 : 0;
    if (!(step > 0) || span / step < 4 || span / step > 40) step = roundStep(span, 10);
    const splits = [];
    for (let t = Math.ceil(min / step - 1e-9) * step; t <= max + step * 1e-9; t += step) splits.push(t);
    return splits;
  }

  // A label on every division where there is room, else on every second, fifth ...
  // (on round multiples of the division), the grid still on every division.
  const labelRoom = 60;
  function timeLabels(u, splits) {
    const step = splits.length > 1 ? splits[1] - splits[0] : 0;
    const room = splits.length * labelRoom / Math.max(1, u.over.clientWidth || u.width);
    const every = [1, 2, 5, 10, 20, 50].find((n) => n >= room) || Math.ceil(room);
    const labels = splits.map((v) => (step > 0 && Math.round(v / step) % every !== 0 ? '' : engineering(v, 's')));
    probe.timeLabels = labels.filter((label) => label !== '');
    return labels;
  }

  function voltDivisions(u, axis, min, max) {
    const first = traceOrder()[0];
    let step = first ? first.voltsPerLevel * levelsPerDivision : 0;
    if (!(step > 0) || (max - min) / step > 40) step = (max - min) / 8;
    const splits = [];
    for (let v = Math.ceil(min / step) * step; v <= max + step * 1e-9; v += step) splits.push(Math.abs(v) < step * 1e-6 ? 0 : v);
    return splits;
  }

  function buildOptions(traces) {
    const series = [{ label: 'time', value: (u, v) => engineering(v, 's') }];
    const bands = [];
    traces.forEach((t, i) => {
      const colour = colours[i % colours.length];
      const two = page.traces.get(t.id).levels.low !== null;
      series.push({ label: t.name, stroke: colour, width: 1, spanGaps: true, value: (u, v) => engineering(v, 'V') });
      if (two) {
        series.push({ label: t.name + ' (low)', stroke: colour, width: 1, spanGaps: true, value: (u, v) => engineering(v, 'V') });
        bands.push({ series: [series.length - 2, series.length - 1], fill: colour + '55' });
      }
    });
    const box = $('plot');
    return {
      width: Math.max(300, box.clientWidth || 800),
      height: 420,
      series,
      bands,
      scales: {
        x: { time: false, range: (u, min, max) => (page.range ? page.range : [min, max]) },
        y: { range: (u, min, max) => { const pad = (max - min) * 0.05 || 1; return [min - pad, max + pad]; } },
      },
      axes: [
        { splits: timeDivisions, values: timeLabels, grid: { stroke: '#ddd' }, label: 'time' },
        { splits: voltDivisions, values: (u, splits) => splits.map((v) => engineering(v, 'V')), grid: { stroke: '#ddd' }, size: 70, label: 'voltage' },
      ],
      cursor: { drag: { x: true, y: false, setScale: false } },
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 3) return;
          const t0 = u.posToVal(u.select.left, 'x');
          const t1 = u.posToVal(u.select.left + u.select.width, 'x');
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          page.justSelected = true;
          zoomTo([t0, t1]);
        }],
        draw: [drawCursors],
      },
    };
  }

  function draw(started) {
    const traces = traceOrder();
    const key = traces.map((t) => t.id + (page.traces.get(t.id).levels.low ? 'b' : 'l')).join(',');
    const data = plotData(traces);
    if (!page.plot || key !== page.plotKey) {
      if (page.plot) page.plot.destroy();
      page.plot = new uPlot(buildOptions(traces), data, $('plot'));
      page.plotKey = key;
      page.plot.over.addEventListener('click', placeCursor);
    } else {
      page.plot.setData(data);
    }
    const spent = performance.now() - started;
    probe.draws++;
    probe.lastDrawMs = spent;
    if (probe.draws === 1) {
      probe.firstDrawMs = spent;
      probe.firstDrawSinceLoadMs = performance.now();
    }
    plotLine(traces);
    $('pan-left').disabled = $('pan-right').disabled = !page.range;
  }

  // The model, source and scale line of the host's plots, for each trace.
  function plotLine(traces) {
    const models = [...new Set(traces.map((t) => t.model))].join(', ');
    $('plotline').textContent = (traces.length ? models + ' · ' : '') + traces.map((t) => t.name + ' (source ' + t.source + '): ' +
      engineering(t.sampleInterval * 50, 's') + '/div, ' + engineering(t.voltsPerLevel * levelsPerDivision, 'V') + '/div' +
      (t.envelope ? ', envelope' : '')).join(' · ');
  }

  function wholeSpan() {
    let end = 0;
    for (const t of traceOrder()) end = Math.max(end, (t.points - 1) * t.sampleInterval);
    return [0, end];
  }

  function zoomTo(range) {
    if (range && !(range[1] > range[0])) return;
    page.range = range;
    update(true);
  }

  function pan(direction) {
    if (!page.range) return;
    const [t0, t1] = page.range;
    const [start, end] = wholeSpan();
    let shift = ((t1 - t0) / 2) * direction;
    shift = Math.max(start - t0, Math.min(end - t1, shift));
    zoomTo([t0 + shift, t1 + shift]);
  }

  function drawCursors(u) {
    const { t1, t2, v1, v2 } = page.cursors;
    const ctx = u.ctx;
    ctx.save();
    ctx.setLineDash([5, 4]);
    ctx.lineWidth = 1;
    const { left, top, width, height } = u.bbox;
    for (const [t, colour] of [[t1, '#c0392b'], [t2, '#8e44ad']]) {
      if (t === null) continue;
      const x = u.valToPos(t, 'x', true);
      if (x < left || x > left + width) continue;
      ctx.strokeStyle = colour;
      ctx.beginPath(); ctx.moveTo(x, top); ctx.lineTo(x, top + height); ctx.stroke();
    }
    for (const [v, colour] of [[v1, '#16a085'], [v2, '#d35400']]) {
      if (v === null) continue;
      const y = u.valToPos(v, 'y', true);
      if (y < top || y > top + height) continue;
      ctx.strokeStyle = colour;
      ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(left + width, y); ctx.stroke();
    }
    ctx.restore();
  }

  function showCursors() {
    const { t1, t2, v1, v2 } = page.cursors;
    for (const [name, unit] of [['t1', 's'], ['t2', 's'], ['v1', 'V'], ['v2', 'V']]) {
      const input = $(name);
      if (document.activeElement !== input) input.value = page.cursors[name] === null ? '' : engineering(page.cursors[name], unit);
    }
    const dt = t1 !== null && t2 !== null ? t2 - t1 : null;
    $('dt').textContent = dt === null ? '–' : engineering(dt, 's');
    $('inv-dt').textContent = dt ? engineering(1 / Math.abs(dt), 'Hz') : '–';
    $('dv').textContent = v1 !== null && v2 !== null ? engineering(v2 - v1, 'V') : '–';
    if (page.plot) page.plot.redraw(false, false);
  }

  function placeCursor(event) {
    if (page.justSelected) { page.justSelected = false; return; }
    const u = page.plot;
    const t = u.posToVal(event.offsetX, 'x');
    const v = u.posToVal(event.offsetY, 'y');
    if (event.shiftKey) Object.assign(page.cursors, { t2: t, v2: v });
    else Object.assign(page.cursors, { t1: t, v1: v });
    showCursors();
  }

  // The host's measures of the points in view: a row a measure, a column a trace.
  async function measure() {
    const traces = traceOrder();
    const lists = await Promise.all(traces.map((t) => {
      let text = 'columns=1';
      if (page.range) text += '&from=' + page.range[0] + '&to=' + page.range[1];
      return call('/api/traces/' + t.id + '/measurements?' + text);
    }));
    const cell = (tag, text, title) => {
      const element = document.createElement(tag);
      element.textContent = text;
      if (title) element.title = title;
      return element;
    };
    const head = document.createElement('tr');
    head.append(cell('th', ''), ...traces.map((t) => cell('th', t.name)));
    $('measurements').tHead.replaceChildren(head);
    const names = lists.length ? lists[0].measures.map((m) => m.name) : [];
    $('measurements').tBodies[0].replaceChildren(...names.map((name, row) => {
      const line = document.createElement('tr');
      line.dataset.measure = name;
      line.append(cell('td', lists[0].measures[row].label));
      for (const list of lists) {
        const m = list.measures.find((one) => one.name === name);
        if (!m || m.value === undefined) line.append(cell('td', '–', m && m.absent));
        else line.append(cell('td', m.unit === '%' ? m.value.toFixed(1) + ' %' : engineering(m.value, m.unit)));
      }
      return line;
    }));
  }

  function showState(state) {
    page.state = state;
    $('scope').textContent = state.scope;
    const sources = $('sources');
    const chosen = new Set([...sources.querySelectorAll('input:checked')].map((i) => i.value));
    if (sources.dataset.names !== state.sources.map((s) => s.name + s.enabled).join()) {
      sources.dataset.names = state.sources.map((s) => s.name + s.enabled).join();
      sources.replaceChildren(...state.sources.map((s, i) => {
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = s.name;
        box.disabled = !s.enabled;
        box.checked = chosen.size ? chosen.has(s.name) : i === 0 && s.enabled;
        label.append(box, ' ' + s.name);
        return label;
      }));
    }
    $('run').disabled = state.running;
    $('single').disabled = state.running;
    $('stop').disabled = !state.running;
    $('count').textContent = state.captures
      ? state.captures + (state.captures === 1 ? ' capture, ' : ' captures, ') + engineering(state.seconds, 's') : 'no capture';
    const selected = $('selected');
    const was = selected.value;
    selected.replaceChildren(...state.traces.map((t) => new Option(t.name, t.id)));
    if ([...selected.options].some((o) => o.value === was)) selected.value = was;
    probe.updates++;
    update(false);
  }

  function chosenSources() {
    return [...$('sources').querySelectorAll('input:checked')].map((i) => i.value);
  }

  function selectedTrace() {
    const id = $('selected').value;
    if (!id) throw new Error('no trace to save: acquire or open one first');
    return id;
  }

  function download(href, name) {
    const link = document.createElement('a');
    link.href = href;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  // The driver's dialog as a form: each control where its template puts it, in
  // dialog units; every action goes to the dialog procedure, which answers with
  // the dialog as it then is.
  const unitX = 1.75, unitY = 1.9;
  let dialogShown = null;

  let lastShown = 0;  // the number of the newest dialog or box state drawn

  // False for a state older than one drawn already.
  function newest(what) {
    if (!(what.seq > lastShown)) return false;
    lastShown = what.seq;
    return true;
  }

  function showDialog(dialog) {
    if (!newest(dialog)) return;
    dialogShown = dialog;
    const form = $('dialog');
    if (dialog.ended) { $('dialog-layer').hidden = true; form.replaceChildren(); return; }
    const caption = document.createElement('div');
    caption.className = 'caption';
    caption.textContent = dialog.caption;
    const face = document.createElement('div');
    face.className = 'face';
    face.style.width = dialog.cx * unitX + 'px';
    face.style.height = dialog.cy * unitY + 'px';
    for (const item of dialog.items) {
      if (!item.visible) continue;
      const element = control(item);
      Object.assign(element.style, {
        left: item.x * unitX + 'px', top: item.y * unitY + 'px', width: item.cx * unitX + 'px', height: item.cy * unitY + 'px',
      });
      element.dataset.id = item.id;
      face.appendChild(element);
    }
    form.replaceChildren(caption, face);
    $('dialog-layer').hidden = false;
    const focused = form.querySelector('[data-focus]');
    if (focused) focused.focus();
  }

  function control(item) {
    const text = item.text.replace(/&(.)/g, '$1');
    let element;
    if (item.kind === 'group') {
      element = document.createElement('div');
      element.className = 'group';
      const title = document.createElement('span');
      title.textContent = text;
      element.appendChild(title);
      return element;
    }
    if (item.kind === 'static') {
      element = document.createElement('span');
      element.textContent = text;
      return element;
    }
    if (item.kind === 'edit') {
      element = document.createElement('input');
      element.type = 'text';
      element.value = item.value;
      element.disabled = !item.enabled;
      element.setAttribute('aria-label', 'control ' + item.id);
      element.addEventListener('change', () => act({ action: 'type', id: item.id, text: element.value }));
      if (item.focused) element.dataset.focus = '1';
      return element;
    }
    if (item.kind === 'radio' || item.kind === 'check') {
      element = document.createElement('label');
      const input = document.createElement('input');
      input.type = item.kind === 'radio' ? 'radio' : 'checkbox';
      input.checked = item.checked;
      input.disabled = !item.enabled;
      input.addEventListener('click', (event) => { event.preventDefault(); act({ action: 'click', id: item.id }); });
      element.append(input, text);
      return element;
    }
    element = document.createElement('button');
    element.type = 'button';
    element.textContent = text;
    element.disabled = !item.enabled;
    if (item.kind === 'default') element.classList.add('default');
    element.addEventListener('click', () => act({ action: 'click', id: item.id }));
    return element;
  }

  async function act(action) {
    if (!dialogShown) return;
    // An edit still being typed in says its text first.
    const active = document.activeElement;
    if (action.action !== 'type' && active && active.tagName === 'INPUT' && active.type === 'text' && $('dialog').contains(active)) {
      const id = Number(active.dataset.id);
      const item = dialogShown.items.find((i) => i.id === id);
      if (item && item.value !== active.value) await act({ action: 'type', id, text: active.value });
    }
    try {
      showDialog(await post('/api/dialog', { ...action, dialog: dialogShown.dialog }));
    } catch (error) {
      failed(error);
    }
  }

  $('dialog').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') { event.preventDefault(); act({ action: 'enter' }); }
    if (event.key === 'Escape') { event.preventDefault(); act({ action: 'escape' }); }
  });
  $('dialog').addEventListener('submit', (event) => event.preventDefault());

  function showBox(box) {
    if (!newest(box)) return;
    const layer = $('box-layer');
    if (box.ended) { layer.hidden = true; return; }
    const element = $('box');
    const caption = document.createElement('div');
    caption.className = 'caption';
    caption.textContent = box.caption;
    const text = document.createElement('p');
    text.textContent = box.text;
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    for (const button of box.buttons) {
      const element = document.createElement('button');
      element.type = 'button';
      element.textContent = button.text;
      element.addEventListener('click', () => post('/api/box', { box: box.box, answer: button.answer }).catch(failed));
      buttons.appendChild(element);
    }
    element.replaceChildren(caption, text, buttons);
    layer.hidden = false;
    buttons.firstChild.focus();
  }

  $('run').addEventListener('click', () => post('/api/run', { sources: chosenSources() }).catch(failed));
  $('single').addEventListener('click', () => post('/api/single', { sources: chosenSources() }).catch(failed));
  $('stop').addEventListener('click', () => post('/api/stop').catch(failed));
  $('whole').addEventListener('click', () => zoomTo(null));
  $('pan-left').addEventListener('click', () => pan(-1));
  $('pan-right').addEventListener('click', () => pan(1));
  for (const [name, unit] of [['t1', 's'], ['t2', 's'], ['v1', 'V'], ['v2', 'V']]) {
    $(name).addEventListener('change', () => {
      const value = $(name).value.trim() === '' ? null : quantity($(name).value, unit);
      if (value === null && $(name).value.trim() !== '') { say('trouble', name + ': not a number of ' + unit); return; }
      page.cursors[name] = value;
      showCursors();
    });
  }
  for (const format of ['isf', 'csv', 'svg']) {
    $('save-' + format).addEventListener('click', () => {
      try {
        const id = selectedTrace();
        download('/api/traces/' + id + '/file.' + format, '');
      } catch (error) { failed(error); }
    });
  }
  $('save-png').addEventListener('click', () => {
    if (!page.plot) { say('trouble', 'nothing drawn to save'); return; }
    page.plot.ctx.canvas.toBlob((blob) => {
      const name = ($('selected').selectedOptions[0] || { text: 'trace' }).text.toLowerCase() + '.png';
      const url = URL.createObjectURL(blob);
      download(url, name);
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    });
  });
  $('send').addEventListener('click', () => {
    try { post('/api/send', { trace: Number(selectedTrace()) }).catch(failed); } catch (error) { failed(error); }
  });
  $('open').addEventListener('change', async () => {
    for (const file of $('open').files) {
      try {
        await call('/api/open?name=' + encodeURIComponent(file.name), {
          method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: file,
        });
      } catch (error) { failed(error); }
    }
    $('open').value = '';
  });
  window.addEventListener('resize', () => { if (page.plot) page.plot.setSize({ width: $('plot').clientWidth, height: 420 }); });

  const events = new EventSource('/api/events');
  events.addEventListener('state', (e) => showState(JSON.parse(e.data)));
  events.addEventListener('message', (e) => { const m = JSON.parse(e.data); say(m.kind, m.text); });
  events.addEventListener('busy', (e) => { $('busy').hidden = !JSON.parse(e.data).waiting; });
  events.addEventListener('dialog', (e) => showDialog(JSON.parse(e.data)));
  events.addEventListener('box', (e) => showBox(JSON.parse(e.data)));
})();
