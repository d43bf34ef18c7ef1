// The browser side of the page: reads the address, loads the module
// (vespera.js, vespera.wasm), runs slices of frames from each animation
// frame, puts the newest screen on the canvas, takes the keys, and shows the
// report when the demo ends.
//
// The address: ?demo=vespera4|vespera3|vespera2 (default vespera4),
// &fps=N (the pace; default flat out), &frames=N, &keys=SCRIPT (as the
// programs' --frames and --keys), &trace=1 (the frame trace, shown under the
// screen when the run is over). window.vespera tells the state for scripts:
// when the run is over, its report, trace and the typed keys as a key script
// (keys), with which the native program gives the same frames.
'use strict';

(() => {
  const demos = {vespera4: 'fireworks', vespera3: 'banner', vespera2: 'drift'};
  const tracePath = '/vespera.trace';
  // The screen is shown 4:3, as a VGA monitor drew the 320 x 200 mode.
  const pictureWidth = 320, pictureHeight = 240;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen'), textScreen = $('text-screen');
  const context = canvas.getContext('2d', {alpha: false});
  const image = context.createImageData(320, 200);

  const state = window.vespera = {state: 'loading', demo: null, frames: 0, fps: 0, status: null,
                                   report: '', message: '', trace: null, keys: ''};

  // --- The address -------------------------------------------------------

  const params = new URLSearchParams(location.search);
  const demo = params.has('demo') ? params.get('demo') : 'vespera4';

  // The program's command line for the address, or a reason to refuse it.
  function argumentsFromAddress() {
    const args = [];
    for (const [name, value] of params) {
      if (/[\r\n]/.test(value)) return {error: `${name}: the value has a line break`};
      switch (name) {
        case 'demo': break;
        case 'fps': args.push('--fps', value); break;
        case 'frames': args.push('--frames', value); break;
        case 'keys': args.push('--keys', value); break;
        case 'trace':
          if (value === '1') args.push('--trace', tracePath);
          else if (value !== '0') return {error: `trace=${value}: expected 1 or 0`};
          break;
        default:
          return {error: `unknown parameter "${name}" (demo, fps, frames, keys or trace)`};
      }
    }
    return {args};
  }

  function addressWith(changes) {
    const p = new URLSearchParams(location.search);
    for (const [name, value] of Object.entries(changes)) {
      if (value === null) p.delete(name); else p.set(name, value);
    }
    const s = p.toString();
    return s ? '?' + s : location.pathname;
  }

  for (const a of document.querySelectorAll('nav a')) {
    a.href = addressWith({demo: a.dataset.demo});
    if (a.dataset.demo === demo) a.classList.add('current');
  }
  const paced = params.has('fps');
  $('pace-flat').href = addressWith({fps: null});
  $('pace-pc').href = addressWith({fps: '70'});
  $(paced ? 'pace-pc' : 'pace-flat').classList.add('current');
  if (demos[demo]) document.title = `${demo} (${demos[demo]}) · Vespera`;
  $('hint').textContent = (demo === 'vespera4' ? 'keys launch rockets and bombs; Esc ends' : 'any key ends') +
                          '; Pause holds it';

  // --- Layout: the largest whole multiple of 320 x 240 that fits, else the
  // largest rectangle of that shape, as the window does. ------------------

  function layout() {
    const stage = $('stage');
    const w = stage.clientWidth, h = stage.clientHeight;
    const scale = Math.floor(Math.min(w / pictureWidth, h / pictureHeight));
    let cw, ch;
    if (scale >= 1) {
      cw = pictureWidth * scale; ch = pictureHeight * scale;
    } else if (w * pictureHeight <= h * pictureWidth) {
      cw = w; ch = Math.max(1, Math.floor(w * pictureHeight / pictureWidth));
    } else {
      ch = h; cw = Math.max(1, Math.floor(h * pictureWidth / pictureHeight));
    }
    for (const e of [canvas, textScreen]) {
      e.style.width = cw + 'px';
      e.style.height = ch + 'px';
    }
  }
  window.addEventListener('resize', layout);
  $('trace-box').addEventListener('toggle', layout);
  layout();

  // --- Ending ------------------------------------------------------------

  // The text screen in place of the graphics screen: the report as the
  // program prints it, or why the run could not start.
  function showText(report, message) {
    state.report = report;
    state.message = message;
    $('report').textContent = report;
    $('message').textContent = message;
    canvas.style.display = 'none';
    textScreen.style.display = 'block';
  }

  function offerAgain(note) {
    $('ended').textContent = note;
    $('after').hidden = false;
    layout();
    $('again').focus();
  }

  function refuse(message) {
    state.state = 'error';
    $('fps').textContent = '';
    showText('', message);
  }

  // --- Running -----------------------------------------------------------

  let module = null, api = null, page = 0;

  function draw() {
    const pixels = api.screen(page);
    if (!pixels) return;
    image.data.set(module.HEAPU8.subarray(pixels, pixels + image.data.length));
    context.putImageData(image, 0, 0);
  }

  function readTrace() {
    const path = api.tracePath(page);
    if (!path) return;
    try {
      state.trace = module.FS.readFile(path, {encoding: 'utf8'});
      module.FS.unlink(path);
    } catch (e) {
      state.trace = '';
    }
    $('trace').textContent = state.trace;
    $('trace-box').hidden = false;
    layout();
  }

  function end() {
    draw();
    $('fps').textContent = '';
    state.frames = api.frameCount(page);
    state.status = api.status(page);
    state.keys = api.keyLog(page);
    readTrace();
    const text = api.text(page);
    if (state.status === 2) return refuse(text.trim());
    state.state = 'over';
    if (state.status === 0) {
      showText(text, '');
      offerAgain(`${state.frames} frames`);
    } else {
      // An error report: on the text screen when the program had left the
      // graphics screen, else drawn on the graphics screen, which stays.
      if (text) showText(text, '');
      state.message = `The program ended with an error (exit status ${state.status}).`;
      offerAgain(state.message);
    }
  }

  let interval = 1000 / 60, lastTick = 0;
  let fpsFrames = 0, fpsTime = 0;

  function tick(now) {
    // The display's period, from the intervals between animation frames; a
    // missed one (twice as long) does not count, so a slice that ran long
    // does not make the next ones longer still.
    const delta = now - lastTick;
    if (lastTick && delta < 1.5 * interval) interval += 0.1 * (delta - interval);
    lastTick = now;
    // Flat out: frames for all of each animation frame but the 2 ms the
    // browser needs to draw and to take keys. Paced: only the frames due.
    const slice = api.pacedFps(page) > 0 ? 4 : Math.max(2, interval - 2);
    const going = api.run(page, slice);
    if (!going) return end();
    draw();
    state.frames = api.frameCount(page);
    state.paused = api.paused(page) === 1;
    if (state.paused) {
      $('fps').textContent = `paused at frame ${state.frames}: any key goes on`;
      fpsTime = 0;
    } else if (now - fpsTime >= 500) {
      if (!fpsTime) $('fps').textContent = '';
      if (fpsTime) {
        state.fps = (state.frames - fpsFrames) * 1000 / (now - fpsTime);
        $('fps').textContent = `${state.fps.toFixed(0)} fps, frame ${state.frames}`;
      }
      fpsFrames = state.frames;
      fpsTime = now;
    }
    requestAnimationFrame(tick);
  }

  function start() {
    const {args, error} = argumentsFromAddress();
    if (!demos[demo]) return refuse(`unknown demo "${demo}": expected vespera4, vespera3 or vespera2`);
    if (error) return refuse(error);
    if (page) api.free(page);
    canvas.style.display = 'block';
    textScreen.style.display = 'none';
    $('after').hidden = true;
    $('trace-box').hidden = true;
    layout();
    Object.assign(state, {demo, frames: 0, fps: 0, status: null, report: '', message: '', trace: null, keys: ''});
    page = api.start(demo, args.join('\n'));
    if (!api.running(page)) return end();
    state.state = 'running';
    lastTick = 0;
    fpsTime = 0;
    canvas.focus();
    requestAnimationFrame(tick);
  }

  // Keys go to the demo while it runs and the page has the focus; those that
  // give a PC key are kept from the browser (F5, Tab, Backspace, Space...).
  window.addEventListener('keydown', (e) => {
    if (!page || state.state !== 'running') return;
    let modifiers = 0;
    if (e.shiftKey) modifiers |= 1;
    if (e.ctrlKey) modifiers |= 2;
    if (e.altKey) modifiers |= 4;
    if (e.getModifierState && e.getModifierState('CapsLock')) modifiers |= 8;
    if (e.getModifierState && e.getModifierState('NumLock')) modifiers |= 16;
    if (api.key(page, e.code, e.key, modifiers, e.repeat ? 1 : 0)) e.preventDefault();
  });

  $('again').addEventListener('click', () => start());

  const script = document.createElement('script');
  script.src = 'vespera.js';
  script.onerror = () => refuse('vespera.js could not be loaded: build the page with scripts/web.sh');
  script.onload = () => {
    createVespera().then((m) => {
      module = m;
      api = {
        start: m.cwrap('page_start', 'number', ['string', 'string']),
        run: m.cwrap('page_run', 'number', ['number', 'number']),
        key: m.cwrap('page_key', 'number', ['number', 'string', 'string', 'number', 'number']),
        paused: m.cwrap('page_paused', 'number', ['number']),
        running: m.cwrap('page_running', 'number', ['number']),
        status: m.cwrap('page_status', 'number', ['number']),
        frameCount: m.cwrap('page_frame_count', 'number', ['number']),
        pacedFps: m.cwrap('page_paced_fps', 'number', ['number']),
        text: m.cwrap('page_text', 'string', ['number']),
        tracePath: m.cwrap('page_trace_path', 'string', ['number']),
        keyLog: m.cwrap('page_key_log', 'string', ['number']),
        screen: m.cwrap('page_screen', 'number', ['number']),
        free: m.cwrap('page_free', null, ['number']),
      };
      start();
    }, (e) => refuse(`the module could not start: ${e}`));
  };
  document.body.appendChild(script);
})();
