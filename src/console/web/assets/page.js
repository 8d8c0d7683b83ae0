// Draws what the server sends: a text screen's cells with the server's own
// font and attribute tables (so the page and a screenshot draw the same
// pixels), blinking by the page's clock; a graphics screen's pixels as
// palette indices; plays the speaker's tones; sends physical keys
// (KeyboardEvent.code) and pasted text.
// The screen fills the window at the largest whole scale that fits; a
// phone types through a hidden text input and a bar of the keys it lacks;
// the page connects again when the server comes back.
'use strict';
(() => {
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const textEl = document.getElementById('screen-text');
  const muteButton = document.getElementById('mute');
  let palette = new Uint32Array(256);  // RGBA as ImageData holds it (little endian)
  let indices = new Uint8Array(0);
  let image = null;
  let pendingShots = [];
  let control = false;
  const held = new Set();

  const typing = document.getElementById('typing');
  const frame = document.getElementById('frame');
  const smooth = document.getElementById('smooth');
  const selection = document.getElementById('selection');
  let ws = null;
  let pcMouseUsed = false;
  let lastCopy = '';
  const send = (text) => { if (ws && ws.readyState === WebSocket.OPEN) ws.send(text); };
  // Keys go back to where the user was typing: the screen, or on a phone
  // the hidden input.
  let phoneTyping = false;
  const focusBack = () => (phoneTyping ? typing : canvas).focus();

  // The largest whole scale that fits the window keeps the pixels crisp; a
  // window smaller than the screen, or "Smooth fit", scales to fit exactly.
  // A 40-column screen is drawn 8 pixels a cell, as the font is, and shown
  // twice as wide, as the VGA shows it.
  function fit() {
    if (!canvas.width) return;
    const width = canvas.width * (text && text.columns === 40 ? 2 : 1);
    const full = document.fullscreenElement === frame;
    const room = full ? 0 : 16;
    const availW = window.innerWidth - room, availH = window.innerHeight - room;
    let scale = Math.min(availW / width, availH / canvas.height);
    if (!smooth.checked && scale >= 1) scale = Math.floor(scale);
    canvas.style.width = `${Math.floor(width * scale)}px`;
    canvas.style.height = `${Math.floor(canvas.height * scale)}px`;
    canvas.classList.toggle('smooth', smooth.checked);
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  smooth.addEventListener('change', () => { fit(); focusBack(); });
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else frame.requestFullscreen().catch(() => {});
    focusBack();
  });

  function paint(x, y, w, h) {
    if (!w || !h) return;
    const out = new Uint32Array(image.data.buffer);
    for (let yy = y; yy < y + h; ++yy) {
      for (let xx = x, i = yy * canvas.width + x; xx < x + w; ++xx, ++i) out[i] = palette[indices[i]];
    }
    ctx.putImageData(image, 0, 0, x, y, w, h);
  }

  function resize(width, height) {
    if (width === canvas.width && height === canvas.height && image) return;
    canvas.width = width;
    canvas.height = height;
    fit();
    image = ctx.createImageData(width, height);
    indices = new Uint8Array(width * height);
  }

  function onPixels(view) {
    const u16 = (at) => view.getUint16(at, true);
    const [width, height, x, y, w, h] = [1, 3, 5, 7, 9, 11].map(u16);
    text = null;
    resize(width, height);
    const pixels = new Uint8Array(view.buffer, view.byteOffset + 13, w * h);
    for (let row = 0; row < h; ++row) {
      indices.set(pixels.subarray(row * w, (row + 1) * w), (y + row) * width + x);
    }
    paint(x, y, w, h);
  }

  // The display's frame count runs at 70 a second from what the server said
  // it was; the cursor blinks every 8 frames, blinking text every 16.
  const kFrameMs = 14.286;
  const clock = { frame: 0, at: 0 };
  const setClock = (frame) => { clock.frame = frame; clock.at = performance.now(); };
  const frameNow = () => clock.frame + Math.floor((performance.now() - clock.at) / kFrameMs);
  const phaseOf = (frame) => ({ cursor: Math.floor(frame / 8) % 2 === 0,
                                text: Math.floor(frame / 16) % 2 === 0 });

  // The server's tables: the fonts by cell height, each attribute's look
  // for the colour and the mono adapter.
  let fonts = null, looks = null, unicode = null;
  function onTables(view, bytes) {
    setClock(view.getUint32(1, true));
    fonts = {};
    let at = 5;
    for (const height of [16, 14, 8]) {
      fonts[height] = bytes.slice(at, at + 256 * height);
      at += 256 * height;
    }
    looks = { colour: bytes.slice(at, at + 512), mono: bytes.slice(at + 512, at + 1024) };
    at += 1024;
    unicode = Array.from({ length: 256 }, (_, i) => String.fromCharCode(view.getUint16(at + i * 2, true)));
    redraw();
    if (text) showText(0, text.rows);
  }

  // The text screen as the server last sent it, and the blink phase it is
  // drawn in: a row drawn again keeps the phase the others show.
  let text = null;
  let shownPhase = null;
  let blinkTimer = null;
  function redraw() {
    shownPhase = phaseOf(frameNow());
    if (text) drawRows(0, text.rows);
  }
  function drawRows(first, last) {
    if (!text || !fonts) return;
    const phase = shownPhase || (shownPhase = phaseOf(frameNow()));
    const { columns, ch, cells } = text;
    const font = fonts[ch], look = text.colour ? looks.colour : looks.mono;
    const width = columns * 8;
    for (let row = first; row < last; ++row) {
      let blinks = false;
      for (let col = 0; col < columns; ++col) {
        const cell = cells[row * columns + col];
        const a = cell >> 8;
        let fg = look[a * 2] & 15;
        const bg = look[a * 2] >> 4, flags = look[a * 2 + 1];
        if (flags & 2) {
          blinks = true;
          if (!phase.text) fg = bg;
        }
        const glyph = (cell & 255) * ch;
        for (let y = 0; y < ch; ++y) {
          const bits = (flags & 1) && y === ch - 1 ? 255 : font[glyph + y];
          let i = (row * ch + y) * width + col * 8;
          for (let x = 0; x < 8; ++x, ++i) indices[i] = bits & (0x80 >> x) ? fg : bg;
        }
      }
      text.blinkRows[row] = blinks;
    }
    const c = text.cursor;
    if (c.shown && phase.cursor && c.row >= first && c.row < last) {
      const fg = look[(cells[c.row * columns + c.col] >> 8) * 2] & 15;
      for (let y = c.top; y <= c.bottom; ++y) indices.fill(fg, (c.row * ch + y) * width + c.col * 8,
                                                         (c.row * ch + y) * width + c.col * 8 + 8);
    }
    paint(0, first * ch, width, (last - first) * ch);
    scheduleBlink();
  }

  // Only the rows that blink are drawn again, at the next change of phase.
  function scheduleBlink() {
    clearTimeout(blinkTimer);
    blinkTimer = null;
    if (!text) return;
    const blinking = text.blinkRows.some((b) => b);
    if (!text.cursor.shown && !blinking) return;
    const step = text.cursor.shown ? 8 : 16;
    const next = (Math.floor(frameNow() / step) + 1) * step;
    const wait = Math.max(1, clock.at + (next - clock.frame) * kFrameMs - performance.now());
    blinkTimer = setTimeout(() => {
      const was = shownPhase;
      shownPhase = phaseOf(frameNow());
      if (shownPhase.text !== was.text) {
        for (let row = 0; row < text.rows; ++row) if (text.blinkRows[row]) drawRows(row, row + 1);
      }
      if (shownPhase.cursor !== was.cursor && text.cursor.shown) {
        drawRows(text.cursor.row, text.cursor.row + 1);
      }
      scheduleBlink();
    }, wait);
  }

  // The screen's text for copying and for screen readers: a text node a
  // row, each without its trailing blanks, so only the rows a message
  // brings are read again. A new screen, or text the server put in their
  // place, makes the nodes again for every row.
  function showText(first, last) {
    if (!text || !unicode) return;
    const { columns, rows, cells } = text;
    if (!text.rowNodes || text.rowNodes[0].parentNode !== textEl) {
      text.rowNodes = Array.from({ length: rows }, () => document.createTextNode(''));
      textEl.replaceChildren(...text.rowNodes);
      [first, last] = [0, rows];
    }
    for (let row = first; row < last; ++row) {
      let end = columns;
      while (end > 0 && [0, 0x20].includes(cells[row * columns + end - 1] & 255)) --end;
      let line = '';
      for (let col = 0; col < end; ++col) line += unicode[cells[row * columns + col] & 255];
      text.rowNodes[row].data = line + '\n';
    }
  }

  function onCells(view) {
    const u16 = (at) => view.getUint16(at, true);
    const columns = u16(1), rows = u16(3), ch = view.getUint8(5), flags = view.getUint8(6);
    const first = u16(13), count = u16(15);
    const fresh = !text || text.columns !== columns || text.rows !== rows || text.ch !== ch;
    if (fresh) {
      text = { columns, rows, ch, cells: new Uint16Array(columns * rows),
               blinkRows: new Array(rows).fill(false), cursor: { shown: false } };
      resize(columns * 8, rows * ch);
    }
    text.colour = (flags & 1) !== 0;
    for (let i = 0; i < count * columns; ++i) text.cells[first * columns + i] = u16(17 + i * 2);
    const old = text.cursor;
    text.cursor = { shown: (flags & 2) !== 0, row: u16(7), col: u16(9),
                    top: view.getUint8(11), bottom: view.getUint8(12) };
    if (fresh || count) showText(first, first + count);
    if (fresh) return redraw();
    if (count) drawRows(first, first + count);
    for (const c of [old, text.cursor]) {
      if (c.shown && (c.row < first || c.row >= first + count)) drawRows(c.row, c.row + 1);
    }
  }

  function onPalette(bytes) {
    const next = new Uint32Array(256);
    for (let i = 0; i < 256; ++i) {
      next[i] = 0xff000000 | bytes[1 + i * 3 + 2] << 16 | bytes[1 + i * 3 + 1] << 8 | bytes[1 + i * 3];
    }
    palette = next;
    if (image) paint(0, 0, canvas.width, canvas.height);
  }

  // A screenshot shows the blink phase it was drawn at: the page takes up
  // the server's clock and draws that moment too, so the two compare.
  function onShot(view, bytes) {
    setClock(view.getUint32(1, true));
    redraw();
    const png = bytes.slice(5);
    const shot = {
      png,
      phase: phaseOf(clock.frame),
      width: canvas.width,
      height: canvas.height,
      pixels: ctx.getImageData(0, 0, canvas.width, canvas.height).data,
    };
    const waiting = pendingShots.shift();
    if (waiting) return waiting(shot);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([shot.png], { type: 'image/png' }));
    link.download = 'ringpick-pc.png';
    link.click();
  }

  // The speaker: one square wave, silent between tones.
  const audio = { ctx: null, osc: null, gain: null, muted: false, hz: 0, log: [] };
  function ensureAudio() {
    if (audio.ctx) return;
    audio.ctx = new AudioContext();
    audio.osc = audio.ctx.createOscillator();
    audio.osc.type = 'square';
    audio.gain = audio.ctx.createGain();
    audio.gain.gain.value = 0;
    audio.osc.connect(audio.gain).connect(audio.ctx.destination);
    audio.osc.start();
  }
  function tone(hz) {
    ensureAudio();
    audio.hz = hz;
    if (hz > 0) audio.osc.frequency.setValueAtTime(hz, audio.ctx.currentTime);
    const level = hz > 0 && !audio.muted ? 0.05 : 0;
    audio.gain.gain.setValueAtTime(level, audio.ctx.currentTime);
    audio.log.push({ hz, type: audio.osc.type, at: audio.ctx.currentTime });
  }
  muteButton.addEventListener('click', () => {
    audio.muted = !audio.muted;
    muteButton.textContent = audio.muted ? 'Unmute' : 'Mute';
    muteButton.setAttribute('aria-pressed', String(audio.muted));
    if (audio.ctx) tone(audio.hz);
    focusBack();
  });

  // Screen messages by kind, for tests and tools.
  const received = { pixels: 0, palette: 0, cells: 0 };
  function onMessage(event) {
    if (typeof event.data !== 'string') {
      const bytes = new Uint8Array(event.data);
      const view = new DataView(event.data);
      const kind = { 1: 'pixels', 2: 'palette', 4: 'cells' }[bytes[0]];
      if (kind) ++received[kind];
      if (bytes[0] === 1) onPixels(view);
      else if (bytes[0] === 2) onPalette(bytes);
      else if (bytes[0] === 3) onShot(view, bytes);
      else if (bytes[0] === 4) onCells(view);
      else if (bytes[0] === 5) onTables(view, bytes);
      return;
    }
    const m = JSON.parse(event.data);
    if (m.t === 'tone') tone(m.hz);
    else if (m.t === 'text') textEl.textContent = m.text;
    else if (m.t === 'status') document.getElementById('lines').textContent = m.text;
    else if (m.t === 'keys') { pcKeys = m.text; document.getElementById('keys').textContent = m.text; }
    else if (m.t === 'mouse') pcMouseUsed = m.used;
    else if (m.t === 'hotkey') showHotkey(m);
    else if (m.t === 'role') showRole(m.control ? 'in control' : 'watching', m.control, true);
  }

  // Only the page in control reaches the PC: the buttons that send to it
  // are off while this one watches or has lost the server, and a screen
  // that no longer follows the PC is dimmed.
  const pcButtons = document.querySelectorAll('#keybar button, #reboot, #shot');
  function showRole(text, controls, connected) {
    control = controls;
    document.getElementById('role').textContent = text;
    frame.classList.toggle('offline', !connected);
    enableButtons();
  }
  function enableButtons() {
    for (const b of pcButtons) b.disabled = !control || (b === hotkeyButton && !b.dataset.combo);
  }

  // RingPick's hotkey as the server knows it: the button presses its keys.
  const hotkeyButton = document.getElementById('hotkey');
  function showHotkey(m) {
    hotkeyButton.dataset.combo = m.codes.join(' ');
    enableButtons();
    hotkeyButton.title = m.label ? `RingPick's hotkey: ${m.label}` : 'RingPick cannot use its hotkey';
  }

  // Behind an HTTPS proxy the socket is wss:// too; a closed socket is
  // opened again every second until the server answers.
  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    ws = new WebSocket(`${scheme}://${location.host}/ws${location.search}`);
    ws.binaryType = 'arraybuffer';
    ws.onmessage = onMessage;
    ws.onopen = () => { held.clear(); numLockSynced = false; };
    ws.onclose = () => {
      showRole('disconnected: connecting again', false, false);
      setTimeout(connect, 1000);
    };
  }

  // Keys: every key goes to the PC, so Tab, F-keys and Ctrl+letters do not
  // reach the browser; Ctrl+Shift+V is left to it, for pasting. The PC's
  // Shift, Ctrl and Alt follow each event's modifier state, so a
  // combination the browser kept (Ctrl+Tab) leaves nothing held.
  const pasteCombo = (e) => e.ctrlKey && e.shiftKey && e.code === 'KeyV';
  const modifiers = [['ShiftLeft', 'ShiftRight', 'shiftKey'],
                     ['ControlLeft', 'ControlRight', 'ctrlKey'],
                     ['AltLeft', 'AltRight', 'altKey']];
  let pcKeys = '';  // the shift states the PC reports
  let numLockSynced = false;
  const press = (code) => { held.add(code); send(`down ${code}`); };
  const release = (code) => { held.delete(code); send(`up ${code}`); };
  function releaseAll() {
    for (const code of [...held]) release(code);
  }
  function resync(e) {
    for (const [left, right, flag] of modifiers) {
      if (e.code === left || e.code === right) continue;
      const down = held.has(left) || held.has(right);
      if (e[flag] && !down) press(left);
      if (!e[flag] && down) { if (held.has(left)) release(left); if (held.has(right)) release(right); }
    }
    // The PC starts with Num Lock off: take the keyboard's state once.
    if (!numLockSynced && e.getModifierState && e.code !== 'NumLock') {
      numLockSynced = true;
      if (e.getModifierState('NumLock') !== pcKeys.includes('Num Lock')) {
        send('down NumLock');
        send('up NumLock');
      }
    }
  }
  function keyDown(e) {
    if (audio.ctx && audio.ctx.state === 'suspended') audio.ctx.resume();
    resync(e);
    if (pasteCombo(e) || e.code === 'F11') return;  // F11 is the browser's full screen
    e.preventDefault();
    press(e.code);
  }
  function keyUp(e) {
    if (pasteCombo(e) || e.code === 'F11') return;
    e.preventDefault();
    if (held.has(e.code) || !modifiers.some((m) => m.includes(e.code))) release(e.code);
    resync(e);
  }
  canvas.addEventListener('keydown', keyDown);
  canvas.addEventListener('keyup', keyUp);
  // Keys held when the page loses the keyboard are let go on the PC too.
  canvas.addEventListener('blur', releaseAll);
  window.addEventListener('blur', releaseAll);
  window.addEventListener('pagehide', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  function pasted(e) {
    e.preventDefault();
    const text = e.clipboardData.getData('text/plain');
    if (text) send(`paste ${text}`);
  }
  canvas.addEventListener('paste', pasted);
  // A phone's keyboard types into the hidden input: its text goes to the PC
  // as typed keys, its Enter and Backspace as those keys. Ctrl and Alt of
  // the bar hold for the next key.
  const latched = new Set();
  function unlatch() {
    for (const code of latched) release(code);
    latched.clear();
    for (const b of document.querySelectorAll('#keybar [data-latch]')) b.setAttribute('aria-pressed', 'false');
  }
  function tap(code) {
    press(code);
    release(code);
    unlatch();
  }
  function typeText(text) {
    if (latched.size > 0 && /^[a-z0-9]$/i.test(text)) {
      tap(/[0-9]/.test(text) ? `Digit${text}` : `Key${text.toUpperCase()}`);
    } else {
      unlatch();
      send(`paste ${text}`);
    }
  }
  typing.addEventListener('input', () => {
    if (typing.value) typeText(typing.value);
    typing.value = '';
  });
  const phoneKeys = { Enter: 'Enter', Backspace: 'Backspace', Escape: 'Escape', Tab: 'Tab',
                      ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft',
                      ArrowRight: 'ArrowRight' };
  typing.addEventListener('keydown', (e) => {
    const code = phoneKeys[e.key];
    if (!code) return;
    e.preventDefault();
    tap(code);
  });
  typing.addEventListener('focus', () => { phoneTyping = true; });
  canvas.addEventListener('focus', () => { phoneTyping = false; });
  typing.addEventListener('paste', pasted);
  document.getElementById('keyboard').addEventListener('click', () => {
    phoneTyping = true;
    typing.focus();
  });
  for (const b of document.querySelectorAll('#keybar button')) {
    // The focus stays where the typing is.
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      if (b.dataset.latch) {
        const code = b.dataset.latch;
        if (latched.has(code)) {
          latched.delete(code);
          release(code);
        } else {
          latched.add(code);
          press(code);
        }
        b.setAttribute('aria-pressed', String(latched.has(code)));
      } else if (b.dataset.key) {
        tap(b.dataset.key);
      } else if (b.dataset.combo) {
        const codes = b.dataset.combo.split(' ');
        for (const code of codes) press(code);
        for (const code of codes.reverse()) release(code);
        unlatch();
      }
      if (b.id !== 'keyboard') focusBack();
    });
  }

  // Copying the screen's text: all of it, or a rectangle dragged over the
  // screen while no program uses the mouse.
  function copy(text) {
    lastCopy = text;
    const fallback = () => {
      const area = document.createElement('textarea');
      area.value = text;
      document.body.appendChild(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(text).catch(fallback);
    } else {
      fallback();
    }
    focusBack();
  }
  const screenLines = () => textEl.textContent.replace(/\n$/, '').split('\n');
  document.getElementById('copy').addEventListener('click', () => copy(textEl.textContent));
  // A drag happens on a text screen only, in its own columns (40 or 80).
  function cellAt(e) {
    const box = canvas.getBoundingClientRect();
    const { rows, columns } = text;
    const col = Math.min(columns - 1, Math.max(0, Math.floor((e.clientX - box.left) * columns / box.width)));
    const row = Math.min(rows - 1, Math.max(0, Math.floor((e.clientY - box.top) * rows / box.height)));
    return { row, col, rows, columns };
  }
  let dragFrom = null;
  function showSelection(a, b) {
    const box = canvas.getBoundingClientRect();
    const top = Math.min(a.row, b.row), left = Math.min(a.col, b.col);
    const h = box.height / a.rows, w = box.width / a.columns;
    Object.assign(selection.style, {
      left: `${left * w}px`, top: `${top * h}px`,
      width: `${(Math.abs(a.col - b.col) + 1) * w}px`, height: `${(Math.abs(a.row - b.row) + 1) * h}px`,
    });
    selection.hidden = false;
  }
  function selectedText(a, b) {
    const lines = screenLines();
    const top = Math.min(a.row, b.row), bottom = Math.max(a.row, b.row);
    const left = Math.min(a.col, b.col), right = Math.max(a.col, b.col);
    const out = [];
    for (let r = top; r <= bottom; ++r) {
      out.push([...(lines[r] || '')].slice(left, right + 1).join('').trimEnd());
    }
    return out.join('\n');
  }

  // The pointer in canvas pixels; the server knows the driver's coordinates.
  function mouse(e) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - box.left) * canvas.width / box.width);
    const y = Math.floor((e.clientY - box.top) * canvas.height / box.height);
    // The browser's bits are left, right, middle as the driver's are.
    const buttons = e.buttons & 7;
    if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height) send(`mouse ${x} ${y} ${buttons}`);
  }
  canvas.addEventListener('mousemove', (e) => {
    if (dragFrom) showSelection(dragFrom, cellAt(e));
    else mouse(e);
  });
  canvas.addEventListener('mouseup', (e) => {
    if (!dragFrom) return mouse(e);
    const to = cellAt(e);
    if (to.row !== dragFrom.row || to.col !== dragFrom.col) copy(selectedText(dragFrom, to));
    dragFrom = null;
    selection.hidden = true;
  });
  canvas.addEventListener('mousedown', (e) => {
    if (e.button === 1) e.preventDefault();  // no autoscroll: the middle button is the PC's
    canvas.focus();
    if (e.button === 0 && !pcMouseUsed && text) {
      dragFrom = cellAt(e);
      return;
    }
    mouse(e);
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  document.getElementById('reboot').addEventListener('click', () => { send('reboot'); focusBack(); });
  document.getElementById('shot').addEventListener('click', () => { send('shot'); focusBack(); });
  enableButtons();
  connect();
  canvas.focus();

  // For tests and tools driving the page.
  window.ringpick = {
    tones: audio.log,
    screenshot() {
      return new Promise((resolve) => { pendingShots.push(resolve); send('shot'); });
    },
    // Compares the canvas with the server's screenshot of the same moment.
    async compareWithScreenshot() {
      const shot = await this.screenshot();
      const bitmap = await createImageBitmap(new Blob([shot.png], { type: 'image/png' }),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const c2 = c.getContext('2d');
      c2.drawImage(bitmap, 0, 0);
      const png = c2.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let differing = 0;
      if (bitmap.width === shot.width && bitmap.height === shot.height) {
        for (let i = 0; i < png.length; ++i) if (png[i] !== shot.pixels[i]) ++differing;
      }
      return { width: shot.width, height: shot.height, pngWidth: bitmap.width,
               pngHeight: bitmap.height, differing, pngBytes: shot.png.length,
               cursorOn: shot.phase.cursor, textOn: shot.phase.text };
    },
    get control() { return control; },
    get received() { return { ...received }; },
    // What the last copy put on the clipboard.
    get copied() { return lastCopy; },
  };
})();
