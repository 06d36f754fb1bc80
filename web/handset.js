/*
 * The handset page: draws the LCD and the readouts, turns the keyboard, the
 * on-screen buttons and the stick pads into the board's inputs, plays the
 * buzzer through WebAudio, keeps the handset's files in IndexedDB, shows
 * the mixer's working for a channel, runs the receiver panel (the receiver
 * on the air, its outputs and the telemetry it sends) and hands out the
 * recorded session.
 *
 * The firmware runs in emu_web.js and yields to the page between its
 * emulated milliseconds; everything here runs in those gaps and only calls
 * the board's exported web_* functions. `window.handset` is the page's face
 * for scripts, its browser test among them.
 */
'use strict';

const FS_DIR = '/filesystem/vedi7d';  /* where the firmware finds its files */
const SHIPPED = '/shipped';           /* the preloaded copy of the shipped files */
const LCD_W = 128, LCD_H = 64;
const SAMPLE_RATE = 44100;
const RADIO_TIME_KEY = 'radioTime';   /* localStorage: 'real' (the default) or 'slow' */

const handset = {
  started: false,  /* the firmware has built its board */
  off: false,      /* powered off: stays off until the page is reloaded */
  syncs: 0,        /* completed writes to IndexedDB */
  soundBuffers: 0, /* audio buffers played that were not silent */
  muted: false,    /* the page's sound switch is off */
  syncing: false,
  stored: '',      /* snapshot() of what the last write stored */
  console: [],

  /* The LCD as the headless board prints it: 64 rows of 128 characters,
   * '#' for a dark pixel and '.' for a light one. */
  lcdText() {
    const p = Module._web_lcd(), heap = Module.HEAPU8;
    let s = '';
    for (let y = 0; y < LCD_H; y++) {
      for (let x = 0; x < LCD_W; x++)
        s += heap[p + (y * LCD_W + x) * 3] === 0 ? '#' : '.';
      s += '\n';
    }
    return s;
  },
  /* The protocol timer's unit of this run, as the board was started. */
  radioTime() { return localStorage.getItem(RADIO_TIME_KEY) === 'slow' ? 'slow' : 'real'; },
  input(i) { return Module._web_input(i); },
  channel(c) { return Module._web_channel(c); },
  /* Every file change has reached IndexedDB. */
  saved() { return !handset.syncing && snapshot() === handset.stored; },
  resetFiles,
};
window.handset = handset;

function $(id) { return document.getElementById(id); }

function log(line) {
  handset.console.push(line);
  if (handset.console.length > 500)
    handset.console.splice(0, handset.console.length - 500);
  consoleChanged = true;
}
let consoleChanged = false;

function setStatus(text) { $('status').textContent = text; }

/* Files: IndexedDB mounted over the handset's directory, filled from the
 * shipped copy on the first visit. */

function fs() { return Module.FS; }

function exists(path) {
  return fs().analyzePath(path).exists;
}

function copyTree(src, dst) {
  for (const name of fs().readdir(src)) {
    if (name === '.' || name === '..')
      continue;
    const s = src + '/' + name, d = dst + '/' + name;
    if (fs().isDir(fs().stat(s).mode)) {
      if (!exists(d))
        fs().mkdir(d);
      copyTree(s, d);
    } else {
      fs().writeFile(d, fs().readFile(s));
    }
  }
}

function clearTree(dir) {
  for (const name of fs().readdir(dir)) {
    if (name === '.' || name === '..')
      continue;
    const p = dir + '/' + name;
    if (fs().isDir(fs().stat(p).mode)) {
      clearTree(p);
      fs().rmdir(p);
    } else {
      fs().unlink(p);
    }
  }
}

function mountFiles() {
  fs().mkdir('/filesystem');
  fs().mkdir(FS_DIR);
  fs().mount(fs().filesystems.IDBFS, {}, FS_DIR);
  Module.addRunDependency('handset-files');
  fs().syncfs(true, err => {
    if (err)
      log('The files saved in this browser cannot be read: ' + err);
    Module.removeRunDependency('handset-files');
  });
}

/* What the files look like now: every path with its time and size. The
 * emulated file system keeps both up to date on each write. */
function snapshot(dir = FS_DIR) {
  let s = '';
  for (const name of fs().readdir(dir)) {
    if (name === '.' || name === '..')
      continue;
    const p = dir + '/' + name, st = fs().stat(p);
    s += p + ':' + st.mtime.getTime() + ':' + st.size + '\n';
    if (fs().isDir(st.mode))
      s += snapshot(p);
  }
  return s;
}

/* Writes what changed to IndexedDB; `done` runs once it is there. */
function sync(done) {
  if (handset.syncing) {
    setTimeout(() => sync(done), 50);
    return;
  }
  handset.syncing = true;
  const stored = snapshot();
  setStatus('Saving…');
  fs().syncfs(false, err => {
    handset.syncing = false;
    if (err) {
      log('Saving in this browser failed: ' + err);
      setStatus('Not saved');
    } else {
      handset.stored = stored;
      handset.syncs++;
      listModels();
      setStatus(handset.off ? 'Off' : 'Saved in this browser');
    }
    if (done)
      done(err);
  });
}

function filesReady() {
  if (fs().readdir(FS_DIR).length <= 2)
    copyTree(SHIPPED, FS_DIR);
  setInterval(() => { if (!handset.syncing && snapshot() !== handset.stored) sync(); }, 300);
}

function resetFiles() {
  Module._web_hold_saves();
  clearTree(FS_DIR);
  copyTree(SHIPPED, FS_DIR);
  sync(() => location.reload());
}

function modelFiles() {
  const dir = FS_DIR + '/models';
  if (!exists(dir))
    return [];
  const num = n => parseInt(n.replace(/\D/g, ''), 10) || 0;
  return fs().readdir(dir).filter(n => /\.ini$/i.test(n))
    .sort((a, b) => num(a) - num(b) || a.localeCompare(b));
}

function listModels() {
  const sel = $('file-list');
  const keep = sel.value;
  sel.textContent = '';
  for (const name of modelFiles()) {
    const o = document.createElement('option');
    o.value = o.textContent = name;
    sel.appendChild(o);
  }
  if (keep)
    sel.value = keep;
}

function download() {
  const name = $('file-list').value;
  if (name)
    saveAs(name, fs().readFile(FS_DIR + '/models/' + name));
}

/* The session since the page loaded, ending on the screen as it is now. */
function record() {
  const path = Module.UTF8ToString(Module._web_record_save());
  if (path)
    saveAs('handset-session.txt', fs().readFile(path));
  else
    log('The session cannot be written.');
}

function saveAs(name, data) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([data], {type: 'text/plain'}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

/* The handset lists model1.ini, model2.ini, ... up to the first one
 * missing, 255 at most; default.ini is what a model reset loads. So an
 * upload is of use when it is default.ini, replaces a listed model or
 * comes right after the last one. The refusal names what would do. */
const MAX_MODELS = 255;

function uploadRefusal(name) {
  let count = 0;
  while (count < MAX_MODELS && exists(FS_DIR + '/models/model' + (count + 1) + '.ini'))
    count++;
  const last = Math.min(count + 1, MAX_MODELS);
  const m = /^model([1-9][0-9]*)\.ini$/.exec(name);
  if (name === 'default.ini' || (m && Number(m[1]) <= last))
    return '';
  return 'Not uploaded: the handset lists default.ini and model1.ini to model' + last + '.ini only.';
}

/* A model file from the user's disk into models/, under a name the handset
 * lists. */
async function upload(file) {
  const note = $('file-note');
  const name = file.name.toLowerCase();
  const refusal = uploadRefusal(name);
  if (refusal) {
    note.textContent = refusal;
    return;
  }
  if (file.size > 65536) {
    note.textContent = 'Not uploaded: ' + name + ' is too large for a model file.';
    return;
  }
  const data = new Uint8Array(await file.arrayBuffer());
  const current = name === 'model' + Module._web_current_model() + '.ini';
  /* The handset holds its current model in memory: restart it on the new
   * file rather than let it save the old one over it. */
  if (current)
    Module._web_hold_saves();
  fs().writeFile(FS_DIR + '/models/' + name, data);
  if (current) {
    note.textContent = 'Uploaded ' + name + ' (the current model): restarting the handset.';
    sync(() => location.reload());
    return;
  }
  note.textContent = 'Uploaded ' + name + '; load it on the handset to use it.';
  listModels();
}

/* The LCD: the window board's colours (dark pixels black, light ones
 * grey), enlarged by the canvas style. Drawn in the next animation frame
 * after the firmware repainted it; an idle page asks for no frames at all
 * (a standing animation loop alone costs a few per cent of a core). */

let lcdImage = null, shownFrame = -1, drawPending = false;

function lcdChanged() {
  if (drawPending)
    return;
  drawPending = true;
  requestAnimationFrame(drawLcd);
}

function drawLcd() {
  drawPending = false;
  if (!handset.started)
    return;
  const frame = Module._web_lcd_frames();
  if (frame === shownFrame)
    return;
  shownFrame = frame;
  const ctx = $('lcd').getContext('2d');
  if (!lcdImage)
    lcdImage = ctx.createImageData(LCD_W, LCD_H);
  const p = Module._web_lcd(), heap = Module.HEAPU8, px = lcdImage.data;
  for (let i = 0; i < LCD_W * LCD_H; i++) {
    px[4 * i] = heap[p + 3 * i];
    px[4 * i + 1] = heap[p + 3 * i + 1];
    px[4 * i + 2] = heap[p + 3 * i + 2];
    px[4 * i + 3] = 255;
  }
  ctx.putImageData(lcdImage, 0, 0);
}

/* Readouts: the raw inputs and the channels, as the window shows them. */

const readouts = {inputs: [], channels: []};
let modelShown = false;

function percent(v) {
  return (v / 100).toFixed(2).padStart(6) + '%';
}

function buildMixer() {
  const sel = $('mixer-channel');
  for (let c = 1; c <= 12; c++) {
    const o = document.createElement('option');
    o.value = c - 1;
    o.textContent = 'Ch' + c;
    sel.appendChild(o);
  }
}

function buildReadouts() {
  const row = (table, label) => {
    const tr = document.createElement('tr');
    const name = document.createElement('td');
    const value = document.createElement('td');
    name.textContent = label;
    value.className = 'value';
    tr.append(name, value);
    $(table).tBodies[0].appendChild(tr);
    return value;
  };
  for (let i = 1; i <= 14; i++)
    readouts.inputs.push(row('inputs', Module.UTF8ToString(Module._web_input_label(i))));
  for (let c = 0; c < 12; c++)
    readouts.channels.push(row('channels', 'Ch' + (c + 1)));
}

function setText(el, text) {
  if (el.textContent !== text)
    el.textContent = text;
}

/* Which switch position is on: the name of the input of the switch that
 * reads on, as its readout is labelled. */
const SWITCH_INPUTS = {x: [5, 6], z: [7, 8], c: [9, 10, 11], v: [12, 13, 14]};

function updateReadouts() {
  if (consoleChanged) {
    consoleChanged = false;
    const pre = $('console');
    pre.textContent = handset.console.slice(-200).join('\n');
    pre.scrollTop = pre.scrollHeight;
  }
  if (!handset.started)
    return;
  /* The current model is known once the handset has read its settings. */
  if (!modelShown && Module._web_current_model() > 0) {
    modelShown = true;
    $('file-list').value = 'model' + Module._web_current_model() + '.ini';
  }
  readouts.inputs.forEach((el, i) => setText(el, percent(Module._web_input(i + 1))));
  readouts.channels.forEach((el, c) => setText(el, percent(Module._web_channel(c))));
  setText($('mixer-text'), Module.UTF8ToString(Module._web_mixer(+$('mixer-channel').value)));
  updateReceiver();
  for (const b of document.querySelectorAll('.switch')) {
    const on = SWITCH_INPUTS[b.dataset.key].find(i => Module._web_input(i) > 0);
    const label = on ? readouts.inputs[on - 1].previousSibling.textContent.replace(/ \[.*\]$/, '') : '-';
    setText(b.querySelector('span'), label);
  }
  for (const pad of document.querySelectorAll('.stick')) {
    const pos = input => (Module._web_input(input) + 10000) / 20000;
    const knob = pad.firstElementChild;
    /* Styles only written when the stick moved: a write costs a style pass. */
    const at = pos(+pad.dataset.h) + ' ' + pos(+pad.dataset.v);
    if (knob.dataset.at === at)
      continue;
    knob.dataset.at = at;
    knob.style.left = 'calc(15px + (100% - 30px) * ' + pos(+pad.dataset.h) + ')';
    knob.style.top = 'calc(15px + (100% - 30px) * ' + (1 - pos(+pad.dataset.v)) + ')';
  }
}

/* The receiver panel: its switch, the link, each channel beside what the
 * receiver decoded of it, and the telemetry items of the layout the
 * handset uses now, each with the value the receiver sends and what the
 * handset shows of it. */

const RX_STATES = ['none', 'binding', 'bound', 'failsafe'];
const RX_CHANNELS = 16, HANDSET_CHANNELS = 12;
const CSV_FILE = '/telemetry.csv';  /* where the picked CSV goes for the board */
const receiver = {rows: [], items: [], layout: -1};

function bar() {
  const b = element('div', 'bar');
  b.appendChild(element('div', ''));
  return b;
}

/* A value on its bar and in its cell; null: the channel is not there. */
function showChannel(barEl, cell, v) {
  const fill = barEl.firstChild;
  if (v === null) {
    fill.style.width = '0';
    setText(cell, '-');
    return;
  }
  const a = Math.min(Math.abs(v), 10000) / 200;
  fill.style.left = (v < 0 ? 50 - a : 50) + '%';
  fill.style.width = a + '%';
  fill.classList.toggle('over', Math.abs(v) > 10000);
  setText(cell, percent(v));
}

function buildReceiver() {
  const body = $('receiver-channels').tBodies[0];
  for (let c = 0; c < RX_CHANNELS; c++) {
    const tr = document.createElement('tr');
    const cells = [0, 1, 2, 3, 4].map(() => document.createElement('td'));
    cells[0].textContent = 'Ch' + (c + 1);
    const row = {tx: bar(), txValue: cells[2], rx: bar(), rxValue: cells[4]};
    cells[1].appendChild(row.tx);
    cells[3].appendChild(row.rx);
    cells[2].className = cells[4].className = 'value';
    tr.append(...cells);
    body.appendChild(tr);
    receiver.rows.push(row);
  }
  $('receiver-switch').addEventListener('click', () => {
    if (handset.started && !handset.off)
      Module._web_receiver_set(Module._web_receiver_on() ? 0 : 1);
  });
  $('telemetry-csv').addEventListener('change', e => {
    if (e.target.files.length)
      loadCsv(e.target.files[0]);
    e.target.value = '';
  });
}

/* A value typed in: a number sets it, an empty field takes it back. */
function typedSensor(sensor, input) {
  const text = input.value.trim();
  const v = text === '' ? NaN : Number(text);
  if (text !== '' && !Number.isFinite(v)) {
    setText($('telemetry-note'), input.value + ' is not a number.');
    return;
  }
  setText($('telemetry-note'), '');
  Module._web_sensor_set(sensor, v);
}

function buildTelemetry(layout) {
  receiver.layout = layout;
  receiver.items = [];
  const body = $('telemetry').tBodies[0];
  body.textContent = '';
  for (let s = 0; s < Module._web_sensor_count(); s++) {
    const name = Module.UTF8ToString(Module._web_sensor_label(s));
    if (!name)
      continue;
    const tr = document.createElement('tr');
    const label = document.createElement('td'), field = document.createElement('td');
    const shown = document.createElement('td');
    label.textContent = name;
    const input = document.createElement('input');
    input.inputMode = 'decimal';
    input.dataset.sensor = name;
    input.setAttribute('aria-label', name);
    input.addEventListener('change', () => typedSensor(s, input));
    field.appendChild(input);
    shown.className = 'value';
    tr.append(label, field, shown);
    body.appendChild(tr);
    receiver.items.push({sensor: s, input, shown});
  }
}

async function loadCsv(file) {
  const data = new Uint8Array(await file.arrayBuffer());
  fs().writeFile(CSV_FILE, data);
  const ok = Module._web_telemetry_csv();
  setText($('telemetry-note'), ok ? 'Replaying ' + file.name + '.' : file.name + ' was not read: see the console.');
}

function updateReceiver() {
  const on = Module._web_receiver_on();
  setText($('receiver-switch'), on ? 'Receiver: on' : 'Receiver: off');
  $('receiver-switch').setAttribute('aria-pressed', on ? 'true' : 'false');
  const p = Module._web_receiver_status() >> 2, h = Module.HEAP32;
  const state = h[p], proto = h[p + 1], outputs = h[p + 4];
  const name = proto < 0 ? '-' : Module.UTF8ToString(Module._web_protocol_name(proto));
  setText($('receiver-link'), on ? RX_STATES[state] + '  ' + name + '  ' + h[p + 2] + ' packets/s  loss ' +
          h[p + 3] + ' %' : '');
  receiver.rows.forEach((row, c) => {
    showChannel(row.tx, row.txValue, c < HANDSET_CHANNELS ? Module._web_channel(c) : null);
    showChannel(row.rx, row.rxValue, c < outputs ? h[p + 5 + c] : null);
  });
  if (Module._web_telemetry_layout() !== receiver.layout)
    buildTelemetry(Module._web_telemetry_layout());
  for (const item of receiver.items) {
    const v = Module._web_sensor_value(item.sensor);
    if (document.activeElement !== item.input)
      item.input.value = Number.isNaN(v) ? '' : String(v);
    setText(item.shown, Module.UTF8ToString(Module._web_sensor_shown(item.sensor)));
  }
}

/* Keyboard: the window's key map. Keys go to the board as the window
 * toolkit reports them: the key's own code (the unshifted character, or
 * the code of a named key) and the typed text. */

const NAMED_KEYS = {
  ArrowLeft: [0xFF51, 0], ArrowUp: [0xFF52, 0], ArrowRight: [0xFF53, 0], ArrowDown: [0xFF54, 0],
  Enter: [0xFF0D, 13], Escape: [0xFF1B, 27],
};
const CODE_CHARS = {Semicolon: ';', Comma: ',', Quote: "'", Backslash: '\\', Period: '.', Slash: '/'};
const heldKeys = new Map();  /* event code -> [key, text, shift] */

function boardKey(e) {
  if (NAMED_KEYS[e.key])
    return NAMED_KEYS[e.key];
  if (e.key.length !== 1)
    return null;
  let base = e.key.toLowerCase();
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter)
    base = letter[1].toLowerCase();
  else if (/^Digit[0-9]$/.test(e.code))
    base = e.code.slice(5);
  else if (CODE_CHARS[e.code])
    base = CODE_CHARS[e.code];
  return [base.charCodeAt(0), e.key.charCodeAt(0)];
}

function onKey(e, down) {
  if (!handset.started || handset.off || e.ctrlKey || e.altKey || e.metaKey)
    return;
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)
    return;
  if (down) {
    const k = boardKey(e);
    if (!k)
      return;
    const shift = e.shiftKey ? 1 : 0;
    heldKeys.set(e.code, [k[0], k[1], shift]);
    Module._web_key(1, k[0], k[1], shift);
  } else {
    const k = heldKeys.get(e.code);
    if (!k)
      return;
    heldKeys.delete(e.code);
    Module._web_key(0, k[0], k[1], e.shiftKey ? 1 : 0);
  }
  e.preventDefault();
}

/* A key still held when the page loses the focus would never come up. */
function releaseKeys() {
  for (const k of heldKeys.values())
    Module._web_key(0, k[0], k[1], k[2]);
  heldKeys.clear();
}

function tapKey(code) {
  Module._web_key(1, code, code, 0);
  Module._web_key(0, code, code, 0);
}

/* On-screen controls, for mouse and touch alike. */

function element(tag, className, text, data) {
  const e = document.createElement(tag);
  e.className = className;
  if (text)
    e.textContent = text;
  Object.assign(e.dataset, data || {});
  return e;
}

/* A stick's pad with its knob, and its trim buttons beside and below,
 * each named by its stick and direction as the handset's buttons are
 * (LV+ is TRIMLV+: left stick, vertical, up). */
function buildSticks() {
  for (const unit of document.querySelectorAll('.stick-unit')) {
    const [vpos, vneg, hneg, hpos] = unit.dataset.trims.split(' ');
    const side = unit.dataset.stick;
    const trim = (n, axis, sign) => {
      const b = element('button', 'key trim', side[0].toUpperCase() + axis + sign, {button: n});
      b.title = 'Trim of the ' + side + ' stick, ' + (axis === 'V' ? 'vertical' : 'horizontal') + ' ' + sign;
      return b;
    };
    const pad = element('div', 'stick', '', {h: unit.dataset.h, v: unit.dataset.v});
    pad.id = 'stick-' + side;
    pad.appendChild(element('div', 'knob'));
    const across = element('div', 'htrim');
    across.append(trim(hneg, 'H', '\u2212'), trim(hpos, 'H', '+'));
    unit.append(trim(vpos, 'V', '+'), pad, trim(vneg, 'V', '\u2212'), across);
  }
}

function setupButtons() {
  buildSticks();
  for (const b of document.querySelectorAll('[data-button]')) {
    const n = +b.dataset.button;
    b.tabIndex = -1;
    b.addEventListener('pointerdown', e => {
      e.preventDefault();
      if (!handset.started)
        return;
      b.setPointerCapture(e.pointerId);
      b.classList.add('held');
      Module._web_button(n, 1);
    });
    const release = () => {
      if (!b.classList.contains('held'))
        return;
      b.classList.remove('held');
      Module._web_button(n, 0);
    };
    b.addEventListener('pointerup', release);
    b.addEventListener('pointercancel', release);
    b.addEventListener('lostpointercapture', release);
  }
  for (const b of document.querySelectorAll('.switch')) {
    b.tabIndex = -1;
    b.addEventListener('click', () => {
      if (handset.started && !handset.off)
        tapKey(b.dataset.key.charCodeAt(0));
    });
  }
  for (const pad of document.querySelectorAll('.stick')) {
    const move = e => {
      const r = pad.getBoundingClientRect();
      // Whole percent steps, fine enough to fly, with a detent of 2 % round
      // the centre so that a finger finds it again.
      const step = f => {
        const p = Math.max(-100, Math.min(100, Math.round(f * 200 - 100)));
        return Math.abs(p) <= 2 ? 0 : p * 100;
      };
      // The knob is placed from the padding edge, inside the pad's border.
      const x = e.clientX - r.left - pad.clientLeft - 15, y = e.clientY - r.top - pad.clientTop - 15;
      Module._web_stick(+pad.dataset.h, step(x / (pad.clientWidth - 30)));
      Module._web_stick(+pad.dataset.v, step(1 - y / (pad.clientHeight - 30)));
    };
    pad.addEventListener('pointerdown', e => {
      e.preventDefault();
      if (!handset.started)
        return;
      pad.setPointerCapture(e.pointerId);
      move(e);
    });
    pad.addEventListener('pointermove', e => {
      if (handset.started && pad.hasPointerCapture(e.pointerId))
        move(e);
    });
  }
  /* Power off asks first: a stray tap must not end the session. */
  const ask = show => { $('power-ask').hidden = !show; };
  $('power').tabIndex = -1;
  $('power').addEventListener('click', () => ask(handset.started && !handset.off));
  $('power-no').addEventListener('click', () => ask(false));
  $('power-yes').addEventListener('click', () => {
    ask(false);
    if (handset.started && !handset.off)
      tapKey($('power').dataset.key.charCodeAt(0));
  });
  $('sound').addEventListener('click', () => {
    if (!audio)
      startAudio();
    else
      handset.muted = !handset.muted;
    showSound();
  });
  $('download').addEventListener('click', download);
  $('record').addEventListener('click', () => { if (handset.started) record(); });
  $('upload').addEventListener('change', e => {
    if (e.target.files.length)
      upload(e.target.files[0]);
    e.target.value = '';
  });
  $('reset').addEventListener('click', () => {
    if (confirm('Replace every model and setting saved in this browser by the shipped files?'))
      resetFiles();
  });
  $('power-on').addEventListener('click', () => location.reload());
  const real = $('radio-real');
  real.checked = handset.radioTime() === 'real';
  real.addEventListener('change', () => {
    localStorage.setItem(RADIO_TIME_KEY, real.checked ? 'real' : 'slow');
    location.reload();
  });
}

/* The buzzer: the board's tone generator, pulled by the audio callback at
 * 44100 frames per second (resampled when the device will not run at that
 * rate). Browsers start audio only after a user gesture. */

let audio = null;

function showSound() {
  const on = audio && !handset.muted;
  setText($('sound'), on ? 'Sound: on' : 'Sound: off');
  $('sound').setAttribute('aria-pressed', on ? 'true' : 'false');
  $('sound-note').hidden = !!audio;
}

/* The first touch or key starts the sound, unless it is on the sound
 * switch itself, which then turns it on. */
function firstGesture(e) {
  if (!audio && e.target !== $('sound'))
    startAudio();
}

function startAudio() {
  if (audio || !handset.started)
    return;
  const Ctx = window.AudioContext || window.webkitAudioContext;
  if (!Ctx)
    return;
  try {
    audio = new Ctx({sampleRate: SAMPLE_RATE});
  } catch (e) {
    audio = new Ctx();
  }
  const node = audio.createScriptProcessor(2048, 0, 2);
  node.onaudioprocess = ev => {
    const out = ev.outputBuffer;
    const left = out.getChannelData(0), right = out.getChannelData(1);
    if (handset.off) {
      left.fill(0);
      right.fill(0);
      return;
    }
    const ratio = SAMPLE_RATE / audio.sampleRate;
    const frames = Math.min(4096, Math.max(1, Math.round(out.length * ratio)));
    /* Muted, the tones still run on, so that a tune does not resume later. */
    const p = Module._web_sound_fill(frames) >> 2, heap = Module.HEAPF32;
    if (handset.muted) {
      left.fill(0);
      right.fill(0);
      return;
    }
    for (let i = 0; i < out.length; i++) {
      const f = Math.min(frames - 1, Math.floor(i * ratio));
      left[i] = heap[p + 2 * f];
      right[i] = heap[p + 2 * f + 1];
    }
    if (left.some(v => v !== 0))
      handset.soundBuffers++;
  };
  node.connect(audio.destination);
  audio.resume();
  showSound();
}

var Module = {
  arguments: ['--radio-time', handset.radioTime()],
  preRun: [mountFiles],
  onRuntimeInitialized: filesReady,
  print: log,
  printErr: log,
  lcdChanged,
  handsetStarted() {
    handset.started = true;
    lcdChanged();
    buildReadouts();
    buildMixer();
    buildReceiver();
    listModels();
    setStatus('Running');
  },
  handsetOff() {
    handset.off = true;
    releaseKeys();
    $('off').hidden = false;
    setStatus('Off');
    sync();
  },
};

document.addEventListener('keydown', e => onKey(e, true), true);
document.addEventListener('keyup', e => onKey(e, false), true);
window.addEventListener('blur', releaseKeys);
window.addEventListener('pointerdown', firstGesture, true);
window.addEventListener('keydown', firstGesture, true);
window.addEventListener('pagehide', () => { if (handset.started && !handset.saved()) sync(); });
setupButtons();
setInterval(updateReadouts, 100);
