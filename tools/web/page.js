// SPDX-License-Identifier: GPL-2.0-or-later
// The page's session: the intro, then the game unless Esc ended the intro, each in a fresh module, with sound, touch buttons, fullscreen, the keys to download and a new start.
//
// The address may carry settings: no-intro (the game only), args (the game's
// arguments, separated by spaces), BORVIK_* machine settings such as
// BORVIK_TIME, input and intro-input (the input scripts the game and the intro
// replay) and trace (each program's trace lines kept in borvikSession.traces).
'use strict';

// The intro's exit code after Esc: the game does not run.
var ESC_EXIT_CODE = 1;
// The file each program's keys are recorded into, in its module's file system.
var RECORDING_PATH = '/session.keys';
// The file an input script from the address is handed to the program in.
var INPUT_PATH = '/session.input';
// The picture's shape on the monitor.
var ASPECT = 4 / 3;
// How long a message of the going-back keys stays on the status line.
var NOTE_MS = 2000;
// This build's version, stamped into the page when it is built.
var VERSION = (document.querySelector('meta[name="borvik-version"]') || {content: 'unstamped'}).content;

var statusLine = document.getElementById('status');
var howLine = document.getElementById('how');
// The visible canvas, at the device's pixel size.
var canvas = document.getElementById('canvas');
// The short message over the picture's top left corner (never in the canvas's pixels).
var messageBox = document.getElementById('message');
var linesBox = document.getElementById('lines');
var downloadButton = document.getElementById('download');
var againButton = document.getElementById('again');
var soundButton = document.getElementById('sound');

// What the session has done so far, for the player and for tests: the
// program running, its virtual time, whether it waits for a key, whether the
// page's absence holds the machine (paused), when each program started
// (performance.now()) and how it ended, recordings and traces, the messages
// shown over the picture, and the speaker's measured key-to-sound latencies.
window.borvikSession = {state: 'loading', virtualMs: 0, waiting: false, paused: false, started: {}, ends: [],
                        messages: [],
                        recordings: {}, traces: {}, errors: [], soundLatenciesMs: [], wentBack: [],
                        version: VERSION, said: '', replaying: '', replaySlices: 0, rounds: 0, draws: 0,
                        renderer: '', failedFile: ''};
var current = null;  // the running program's module

// --- Sound --------------------------------------------------------------------------

// The speaker's player: the host's 48 kHz samples queued to an AudioWorklet
// (speaker-worklet.js). Browsers allow sound only after a key or a tap:
// resume() is called then. After a second of silence the context is
// suspended, so a quiet page idles; the next sound wakes it. The player knows
// how much is queued from the worklet's reports of what it played. Until the
// worklet's first report (its first render quanta taken) there is no sound
// for the host to queue: the machine's sound joins once the audio thread
// plays, with the queue's lead in front, as in the window.
function makeAudio(onChange) {
  var RATE = 48000;
  var QUIET_MS = 1000;
  var context = null, node = null, starting = false, resting = false, muted = false, reported = false;
  var pushed = 0, played = 0, playedAt = 0, lastSoundMs = 0, lastKeyMs = -1;
  function running() { return context && context.state === 'running'; }
  function wake() {
    resting = false;
    if (!running()) context.resume().then(onChange);
  }
  var audio = {
    // Samples queued and not yet played, or -1 while there is no sound.
    queued: function() {
      if (!node || !reported || muted || (!running() && !resting)) return -1;
      if (resting) return 0;
      var since = Math.max(0, context.currentTime - playedAt) * RATE;
      var queued = Math.max(0, pushed - Math.min(pushed, played + since));
      if (queued === 0 && performance.now() - lastSoundMs > QUIET_MS) {
        resting = true;
        context.suspend().then(onChange);
      }
      return queued;
    },
    push: function(samples) {
      if (!node || muted) return;
      var audible = false;
      for (var i = 0; i < samples.length && !audible; ++i) audible = samples[i] !== 0;
      if (audible) {
        lastSoundMs = performance.now();
        if (resting) wake();
      } else if (resting) {
        return;  // silence while resting: nothing to play
      }
      var floats = new Float32Array(samples.length);
      for (var j = 0; j < samples.length; ++j) floats[j] = samples[j] / 32768;
      node.port.postMessage({samples: floats}, [floats.buffer]);
      pushed += samples.length;
    },
    // Drops what is queued: the page went away.
    silence: function() {
      if (!node) return;
      node.port.postMessage({clear: true});
      pushed = played = 0;
      playedAt = context.currentTime;
    },
    // A key or a tap: sound may start now. The time is kept for the latency measurement.
    resume: function() {
      lastKeyMs = performance.now();
      if (muted || starting || !window.isSecureContext) return;
      // Only a real activation (not a modifier key) may start sound; earlier tries only warn.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      if (!context) {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context || !window.AudioWorkletNode) return;
        context = new Context({sampleRate: RATE, latencyHint: 'interactive'});
        starting = true;
        context.audioWorklet.addModule(versioned('speaker-worklet.js')).then(function() {
          node = new AudioWorkletNode(context, 'borvik-speaker', {numberOfInputs: 0, outputChannelCount: [1]});
          node.port.onmessage = function(e) {
            if (e.data.played !== undefined) {
              reported = true;
              played = e.data.played;
              playedAt = e.data.at;
            } else if (e.data.audibleAt !== undefined && lastKeyMs >= 0) {
              // The context's time of the first audible sample on the page's clock, as it leaves the device.
              var stamp = context.getOutputTimestamp();
              var shownMs = stamp.performanceTime + (e.data.audibleAt - stamp.contextTime) * 1000;
              window.borvikSession.soundLatenciesMs.push(shownMs - lastKeyMs);
              lastKeyMs = -1;
            }
          };
          node.connect(context.destination);
          // The device's own share of the latency, for the measurement's note.
          window.borvikSession.audioDevice = {baseLatencyMs: (context.baseLatency || 0) * 1000,
                                              outputLatencyMs: (context.outputLatency || 0) * 1000};
          starting = false;
          lastSoundMs = performance.now();
          onChange();
        }, function(error) {
          starting = false;
          console.warn('no sound: ' + error);
          onChange();
        });
        context.onstatechange = onChange;
      }
      if (!resting && !running()) context.resume().then(onChange);
    },
    setMuted: function(value) {
      muted = value;
      if (!context) return;
      if (muted) {
        audio.silence();
        context.suspend().then(onChange);
      } else {
        resting = false;
        context.resume().then(onChange);
      }
      onChange();
    },
    // 'insecure' (a plain http address: the worklet needs a secure origin),
    // 'none' (no Web Audio), 'waiting' (for a key or tap), 'off' or 'on'.
    state: function() {
      if (!window.isSecureContext) return 'insecure';
      if (!(window.AudioContext || window.webkitAudioContext) || !window.AudioWorkletNode) return 'none';
      if (muted) return 'off';
      if (!node) return 'waiting';
      return running() || resting ? 'on' : 'waiting';
    },
    muted: function() { return muted; },
  };
  return audio;
}

// --- The picture ----------------------------------------------------------------------

// The screen box: the largest 4:3 box that fits the room it has, its size a
// whole number of device pixels; the canvas holds exactly those pixels. On a
// touch screen in landscape the pads lie over the letterbox bars beside the
// picture, so the picture leaves them their width on each side.
function fitCanvas() {
  var stage = document.getElementById('screen');
  var ratio = window.devicePixelRatio || 1;
  var side = 0;
  if (document.body.classList.contains('touch') && landscape()) {
    side = Math.max(document.getElementById('left').offsetWidth, document.getElementById('right').offsetWidth);
  }
  var roomWidth = Math.max(0, stage.clientWidth - 2 * side) * ratio, roomHeight = stage.clientHeight * ratio;
  var height = Math.max(1, Math.floor(Math.min(roomHeight, roomWidth / ASPECT)));
  var width = Math.max(1, Math.floor(height * ASPECT));
  canvas.style.width = width / ratio + 'px';
  canvas.style.height = height / ratio + 'px';
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  fitMessage(stage, width / ratio, height / ratio);
  drawSoon();
}

// --- Messages over the picture ---------------------------------------------------------

// The message's letters grow with the picture, one line of them a
// MESSAGE_LINES_PER_HEIGHT-th of its height (as the window's font at its
// scales), never smaller than MESSAGE_MIN_PX, so a phone's picture still
// reads; its margin and padding grow with them. It lies in the picture's top
// left corner, wraps inside the picture's width, and takes no touches.
var MESSAGE_LINES_PER_HEIGHT = 22.5, MESSAGE_MIN_PX = 14, MESSAGE_LINE_HEIGHT = 1.2;
function fitMessage(stage, width, height) {
  var size = Math.max(MESSAGE_MIN_PX, height / MESSAGE_LINES_PER_HEIGHT / MESSAGE_LINE_HEIGHT);
  var margin = size / 4;
  messageBox.style.fontSize = size.toFixed(1) + 'px';
  messageBox.style.left = ((stage.clientWidth - width) / 2 + margin).toFixed(1) + 'px';
  messageBox.style.top = ((stage.clientHeight - height) / 2 + margin).toFixed(1) + 'px';
  messageBox.style.maxWidth = Math.max(0, width - 2 * margin).toFixed(1) + 'px';
}

// Shows a message (the host's, or the page's own through the host, which
// leaves them out when BORVIK_MESSAGES=0) in place of the one shown, and
// fades it as the hosts' fade goes: fade lists from which moment on (ms after
// it was shown) it has which opacity (0 to 255), the last one 0.
var messageTimers = [];
function showMessage(text, fade) {
  messageTimers.forEach(clearTimeout);
  messageTimers = [];
  window.borvikSession.messages.push({text: text, atMs: performance.now()});
  messageBox.textContent = text;
  messageBox.style.opacity = '1';
  messageBox.hidden = false;
  fade.forEach(function(step) {
    messageTimers.push(setTimeout(function() {
      messageBox.style.opacity = String(step.opacity / 255);
      if (step.opacity === 0) messageBox.hidden = true;
    }, step.ms));
  });
}
// The last program's host: the page's own messages (the sound button's) go through it.
var lastHost = null;
function pageMessage(which) {
  if (lastHost) lastHost.message(lastHost.messageTexts[which]);
}

function landscape() { return window.innerWidth > window.innerHeight; }

// The picture as the host last handed it: its bytes (R, G, B, A) at the
// display's own size (320 x 200 or 640 x 400).
var picture = {width: 0, height: 0, data: new Uint8Array(0)};
window.borvikPicture = picture;

// Draws the picture into the canvas in one step: with WebGL on a GPU, a
// texture of the picture scaled by the GPU, each pixel a sharp block whose
// edges alone are blended (by less than one device pixel, so the 4:3 shape is
// exact); without one, one drawImage of the picture, unsmoothed (each pixel a
// block of whole device pixels). Drawn only when the picture or
// the canvas's size changed, at the display's next frame.
function makeRenderer() {
  // WebGL only where a GPU runs it: a software rasterizer (no GPU) draws each
  // frame's every pixel through the shader at several times the cost of a 2D copy.
  var probe = document.createElement('canvas').getContext('webgl');
  var info = probe && probe.getExtension('WEBGL_debug_renderer_info');
  var software = !probe || /swiftshader|llvmpipe|software/i.test(info ? probe.getParameter(info.UNMASKED_RENDERER_WEBGL) : '');
  if (probe && probe.getExtension('WEBGL_lose_context')) probe.getExtension('WEBGL_lose_context').loseContext();
  var gl = software || /[?&]renderer=2d(&|$)/.test(location.search) ? null :
      canvas.getContext('webgl', {alpha: false, antialias: false, depth: false, stencil: false,
                                  preserveDrawingBuffer: false, powerPreference: 'low-power'});
  if (gl) {
    var vertexSource = 'attribute vec2 corner; varying vec2 at;' +
        'void main() { at = vec2(corner.x, 1.0 - corner.y) * 0.5 + 0.5; gl_Position = vec4(corner, 0.0, 1.0); }';
    // Sharp blocks: inside a block the texel's centre is sampled; across the
    // last device pixel of a block the filter blends into the next one.
    var fragmentSource = 'precision mediump float; uniform sampler2D picture; uniform vec2 texels; uniform vec2 scale;' +
        'varying vec2 at;' +
        'void main() { vec2 t = at * texels; vec2 base = floor(t); vec2 d = fract(t) - 0.5;' +
        ' vec2 r = 0.5 - 0.5 / scale; vec2 f = (d - clamp(d, -r, r)) * scale + 0.5;' +
        ' gl_FragColor = texture2D(picture, (base + f) / texels); }';
    var program = gl.createProgram();
    [[gl.VERTEX_SHADER, vertexSource], [gl.FRAGMENT_SHADER, fragmentSource]].forEach(function(s) {
      var shader = gl.createShader(s[0]);
      gl.shaderSource(shader, s[1]);
      gl.compileShader(shader);
      gl.attachShader(program, shader);
    });
    gl.linkProgram(program);
    if (gl.getProgramParameter(program, gl.LINK_STATUS)) {
      gl.useProgram(program);
      var buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      var corner = gl.getAttribLocation(program, 'corner');
      gl.enableVertexAttribArray(corner);
      gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
      var texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      var texels = gl.getUniformLocation(program, 'texels'), scale = gl.getUniformLocation(program, 'scale');
      var textureWidth = 0, textureHeight = 0;
      return {
        kind: 'webgl',
        draw: function(pictureChanged) {
          if (pictureChanged || textureWidth !== picture.width || textureHeight !== picture.height) {
            if (textureWidth !== picture.width || textureHeight !== picture.height) {
              textureWidth = picture.width;
              textureHeight = picture.height;
              gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, textureWidth, textureHeight, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                            picture.data);
            } else {
              gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, textureWidth, textureHeight, gl.RGBA, gl.UNSIGNED_BYTE,
                               picture.data);
            }
          }
          gl.viewport(0, 0, canvas.width, canvas.height);
          gl.uniform2f(texels, textureWidth, textureHeight);
          gl.uniform2f(scale, canvas.width / textureWidth, canvas.height / textureHeight);
          gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        },
      };
    }
  }
  // No GPU: the picture's bytes into a canvas of its own size, then one unsmoothed drawImage into the box.
  var context = canvas.getContext('2d', {alpha: false});
  var small = document.createElement('canvas'), smallContext = small.getContext('2d'), image = null;
  return {
    kind: '2d',
    draw: function(pictureChanged) {
      if (!image || image.width !== picture.width || image.height !== picture.height) {
        small.width = picture.width;
        small.height = picture.height;
        image = smallContext.createImageData(picture.width, picture.height);
        pictureChanged = true;
      }
      if (pictureChanged) {
        image.data.set(picture.data);
        smallContext.putImageData(image, 0, 0);
      }
      context.imageSmoothingEnabled = false;
      context.drawImage(small, 0, 0, canvas.width, canvas.height);
    },
  };
}
var renderer = null;

// A picture from the host: kept, and drawn at the display's next frame.
var pictureChanged = false, drawPending = false;
function takePicture(rgba, width, height) {
  if (picture.width !== width || picture.height !== height) {
    picture.width = width;
    picture.height = height;
    picture.data = new Uint8Array(width * height * 4);
  }
  picture.data.set(rgba);
  pictureChanged = true;
  if (window.borvikOnPicture) window.borvikOnPicture(picture.data, width, height);
  drawSoon();
}

function drawSoon() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(function() {
    drawPending = false;
    if (!picture.width) return;
    if (!renderer) {
      renderer = makeRenderer();
      window.borvikSession.renderer = renderer.kind;
    }
    renderer.draw(pictureChanged);
    pictureChanged = false;
    ++window.borvikSession.draws;
  });
}

// --- Touch buttons -----------------------------------------------------------------------

// Whether this device has a touch screen (the buttons show; the line says how to tap).
function touchScreen() {
  return navigator.maxTouchPoints > 0 || window.matchMedia('(any-pointer: coarse)').matches;
}

// A touch button held while a finger (any of several) is on it: press(true)
// as the first comes, press(false) as the last goes.
function holdButton(button, press) {
  var pointers = {};
  function down(e) {
    e.preventDefault();
    audio.resume();
    if (button.setPointerCapture) button.setPointerCapture(e.pointerId);
    var wasHeld = Object.keys(pointers).length > 0;
    pointers[e.pointerId] = true;
    if (!wasHeld) {
      button.classList.add('held');
      press(true);
    }
  }
  function up(e) {
    if (!pointers[e.pointerId]) return;
    if (e.type === 'pointerup') audio.resume();  // the tap's end is what allows sound
    delete pointers[e.pointerId];
    if (Object.keys(pointers).length === 0) {
      button.classList.remove('held');
      press(false);
    }
  }
  button.addEventListener('pointerdown', down);
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('lostpointercapture', up);
  button.addEventListener('contextmenu', function(e) { e.preventDefault(); });
}

// Each key button holds its key (the machine's code, as host_web.js) while a
// finger is on it; the machine repeats a held key as the keyboard does. The
// buttons of the window's actions (data-action: rewind, save, load) hold those.
function wireTouchButtons() {
  Array.prototype.forEach.call(document.querySelectorAll('[data-key]'), function(button) {
    var code = parseInt(button.getAttribute('data-key'), 16);
    holdButton(button, function(isDown) {
      if (current && current.borvikHost) current.borvikHost.press(code, isDown);
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll('[data-action]'), wireActionButton);
}

// The window's actions that last while held (fast-forward) go on in the next
// program while their touch button or key is held: by name, the sources
// ('touch', 'keyboard') holding each.
var LASTING_ACTIONS = ['fast_forward'];
var heldActions = {};
function holdAction(name, source, isDown) {
  if (LASTING_ACTIONS.indexOf(name) < 0) return;
  var sources = heldActions[name] || (heldActions[name] = {});
  if (isDown) sources[source] = true; else delete sources[source];
  if (Object.keys(sources).length === 0) delete heldActions[name];
}
// The keyboard's side: the program's host takes the key itself; the page only keeps whether it is held.
function trackActionKey(e, isDown) {
  if (!lastHost || e.ctrlKey || e.altKey || e.metaKey) return;
  lastHost.actions.forEach(function(a) {
    if (a.page && a.keys.indexOf(e.code) >= 0) holdAction(a.name, 'keyboard', isDown);
  });
}

// A touch button of a window action the page has (data-action: its name in the window's actions table).
function wireActionButton(button) {
  var name = button.getAttribute('data-action');
  holdButton(button, function(isDown) {
    holdAction(name, 'touch', isDown);
    if (current && current.borvikHost) current.borvikHost.action(name, isDown);
  });
}

// The window's actions the page has, each with a touch button: those the page
// does not show yet (a new row of the table) get one, labelled with its name.
var ACTION_LABELS = {rewind: '◀◀', save: 'Save', load: 'Load', fast_forward: '▶▶'};
function addActionButtons(actions) {
  var row = document.getElementById('back');
  actions.forEach(function(a) {
    if (!a.page || document.querySelector('[data-action="' + a.name + '"]')) return;
    var button = document.createElement('button');
    button.className = 'key small';
    button.type = 'button';
    button.setAttribute('data-action', a.name);
    var words = a.name.replace(/_/g, ' ');
    button.setAttribute('aria-label', words[0].toUpperCase() + words.slice(1));
    button.title = a.about;
    button.textContent = ACTION_LABELS[a.name] || a.name;
    row.appendChild(button);
    wireActionButton(button);
    button.addEventListener('mousedown', function(e) { e.preventDefault(); });
    fitCanvas();
  });
}

// The keys always reach the game: no button of the page keeps the keyboard's
// focus (a click does not give it, and a button used from the keyboard hands it
// back to the picture), so Enter or Space never presses one again.
function keepFocusOffButtons() {
  Array.prototype.forEach.call(document.querySelectorAll('button'), function(button) {
    button.addEventListener('mousedown', function(e) { e.preventDefault(); });
    button.addEventListener('click', function() {
      if (document.activeElement === button) canvas.focus({preventScroll: true});
    });
  });
}

// --- Status ---------------------------------------------------------------------------

var padSeen = false;
function tellHow() {
  var touch = touchScreen();
  document.body.classList.toggle('touch', touch);
  if (padSeen) howLine.textContent = 'Pad: the d-pad or the left stick walks and chooses, A throws, Start or B is Enter, X is Space, Y and a shoulder answer Y and N, Back is Esc.';
  else if (touch) howLine.textContent = 'Tap the arrows to walk and choose, ✦ to throw, ⏎ for Enter; the answer keys show when asked; ◀◀ rewinds, Save and Load go back, ▶▶ held runs fast.';
  else howLine.textContent = 'Keys: arrows walk and choose, Insert throws, Enter chooses, Space, Y and N answer, Esc leaves the intro' + actionKeysHow() + '.';
  fitCanvas();
}

// The keys of the window's actions the page has, from the host's table of
// them (once a program's module is there): each by its first key and a few
// words, a row with none of its own here (a new one) by its name.
var ACTION_HOW = {rewind: 'rewinds five seconds', save: 'saves', load: 'goes back to the save', fast_forward: 'held runs fast'};
function actionKeysHow() {
  var said = [];
  if (lastHost) lastHost.actions.forEach(function(a) {
    if (a.page && a.keys.length) said.push(a.keys[0] + ' ' + (ACTION_HOW[a.name] || a.name.replace(/_/g, ' ')));
  });
  return said.length ? '; ' + said.join(', ') : '';
}

var audio = null;
// A message of the going-back keys, shown until this time (performance.now()).
var noteUntil = 0, noteText = '', noteTimer = null;
function tellStatus() {
  var s = window.borvikSession;
  var sound = audio ? audio.state() : 'none';
  soundButton.textContent = sound === 'off' ? 'Sound on' : 'Sound off';
  soundButton.setAttribute('aria-pressed', sound === 'off' ? 'false' : 'true');
  soundButton.disabled = sound === 'none' || sound === 'insecure';
  var running = s.state === 'intro' || s.state === 'game';
  document.getElementById('answers').classList.toggle('shown', running && (s.waiting || s.state === 'intro'));
  document.getElementById('key-esc').classList.toggle('shown', s.state === 'intro');
  document.body.classList.toggle('failed', s.state === 'failed');
  if (s.state === 'loading') return say(loadingText());
  if (s.state === 'failed' || s.state === 'unsupported' || s.state === 'ended') return say(s.said);
  if (s.replaying) return say(s.replaying);
  if (performance.now() < noteUntil) return say(noteText);
  var soundText = {none: 'no sound in this browser',
                   insecure: 'no sound at a plain http address (sound needs https)',
                   waiting: (touchScreen() ? 'tap' : 'press a key') + ' for sound',
                   off: 'sound off', on: 'sound on'}[sound];
  if (s.paused) return say('Paused (the page is not in view); ' + soundText + '.');
  say((s.state === 'intro' ? 'The intro plays (Esc leaves it)' : 'Playing') + '; ' + soundText + '.');
}

// A short message on the status line for two seconds.
function note(text) {
  noteText = text;
  noteUntil = performance.now() + NOTE_MS;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(tellStatus, NOTE_MS + 10);
  tellStatus();
}

function say(text) {
  if (statusLine.textContent !== text) statusLine.textContent = text;
}

// A final word of the session (ended, failed), kept until the next one.
function sayFinally(state, text) {
  var s = window.borvikSession;
  s.state = state;
  s.said = text;
  tellStatus();
}

// --- Loading -----------------------------------------------------------------------------

// The files every program's module is made of, fetched once a visit (each
// program then gets a fresh module from them): the glue, the WebAssembly and
// the packed asset set.
var FILES = {script: 'borvik2.js', wasm: 'borvik2.wasm', data: 'borvik2.data'};
var loaded = null;  // {script: text, wasm: WebAssembly.Module, data: ArrayBuffer}
var progress = {};  // per file: {loaded, total}

// Each file of this version is asked for with the version in its address, so
// the service worker hands out one version's files together.
function versioned(file) { return file + '?v=' + encodeURIComponent(VERSION); }

function loadingText() {
  var have = 0, total = 0, known = true;
  for (var name in FILES) {
    var p = progress[FILES[name]];
    if (!p || !p.total) known = false;
    if (p) {
      have += p.loaded;
      total += p.total || 0;
    }
  }
  var mb = function(n) { return (n / 1e6).toFixed(1); };
  if (known && total) return 'Loading the game: ' + Math.floor(have * 100 / total) + ' % of ' + mb(total) + ' MB…';
  return 'Loading the game: ' + mb(have) + ' MB…';
}

// A file that could not be had: which one, and why.
function LoadError(file, why) {
  this.file = file;
  this.why = why;
  this.message = file + ' ' + why;
}

// Fetches one file whole, telling the status line how far it got.
function fetchFile(file) {
  progress[file] = {loaded: 0, total: 0};
  return fetch(versioned(file)).then(function(response) {
    if (!response.ok) throw new LoadError(file, 'answered ' + response.status + (response.statusText ? ' (' + response.statusText + ')' : ''));
    var total = Number(response.headers.get('Content-Length')) || 0;
    progress[file].total = total;
    if (!response.body || !response.body.getReader) return response.arrayBuffer();
    var reader = response.body.getReader(), pieces = [], length = 0;
    function next() {
      return reader.read().then(function(step) {
        if (step.done) {
          var whole = new Uint8Array(length), at = 0;
          pieces.forEach(function(p) { whole.set(p, at); at += p.length; });
          return whole.buffer;
        }
        pieces.push(step.value);
        length += step.value.length;
        progress[file].loaded = length;
        if (length > progress[file].total) progress[file].total = 0;
        tellStatus();
        return next();
      });
    }
    return next();
  }, function(error) {
    throw new LoadError(file, 'did not arrive (' + (error && error.message || 'no network') + ')');
  });
}

function loadFiles() {
  progress = {};
  window.borvikSession.state = 'loading';
  tellStatus();
  return Promise.all([fetchFile(FILES.script), fetchFile(FILES.wasm), fetchFile(FILES.data)]).then(function(got) {
    return WebAssembly.compile(got[1]).then(function(wasm) {
      return {script: new TextDecoder().decode(got[0]), wasm: wasm, data: got[2]};
    }, function(error) {
      throw new LoadError(FILES.wasm, 'is not a WebAssembly module this browser can run (' + error.message + ')');
    });
  }).then(function(files) {
    // The glue defines createBorvikModule; run from a blob address, it names no file itself.
    return new Promise(function(resolve, reject) {
      var script = document.createElement('script');
      script.src = URL.createObjectURL(new Blob([files.script], {type: 'text/javascript'}));
      script.onload = function() {
        URL.revokeObjectURL(script.src);
        resolve(files);
      };
      script.onerror = function() { reject(new LoadError(FILES.script, 'could not be run')); };
      document.head.appendChild(script);
    });
  });
}

// The page for a failed load: which file, what to do, and a way to try again.
function showFailure(error) {
  var s = window.borvikSession;
  var file = error.file || 'the game';
  s.failedFile = error.file || '';
  s.errors.push(String(error.message || error));
  document.getElementById('failed-what').textContent =
      'The game could not be loaded: ' + file + ' ' + (error.why || String(error.message || error)) + '.';
  document.getElementById('failed-todo').textContent = navigator.onLine === false
      ? 'The device is offline. Connect to the network, then try again.'
      : 'Check the network connection and try again. If it keeps failing, the site may be being updated: ' +
        'wait a minute, or tell whoever hosts it that ' + file + ' is missing or broken.';
  sayFinally('failed', 'Not loaded: ' + file + ' ' + (error.why || String(error.message || error)) + '.');
}

// --- Programs -------------------------------------------------------------------------

function options() {
  var query = new URLSearchParams(location.search);
  var settings = {};
  query.forEach(function(value, name) { if (/^BORVIK_[A-Z0-9_]+$/.test(name)) settings[name] = value; });
  return {
    noIntro: query.has('no-intro') || !introWanted(),
    gameArgs: (query.get('args') || '').split(' ').filter(function(a) { return a; }),
    settings: settings,
    inputs: {game: query.get('input'), intro: query.get('intro-input')},
    trace: query.has('trace'),
  };
}

// Whether Play again (and the next visit) starts with the intro: the player's choice, remembered.
var introButton = document.getElementById('intro');
function introWanted() { return introButton.getAttribute('aria-pressed') !== 'false'; }
function setIntroWanted(wanted) {
  introButton.setAttribute('aria-pressed', wanted ? 'true' : 'false');
  introButton.textContent = wanted ? 'Intro on' : 'Intro off';
  try {
    localStorage.setItem('borvik2.intro', wanted ? 'on' : 'off');
  } catch (e) {}
}

// Runs one program in a fresh module made from the loaded files; resolves
// with its exit code. The program replays input, when given, and its trace
// lines are kept when asked.
function runProgram(name, args, settings, input, keepTrace) {
  return new Promise(function(resolve, reject) {
    var module = {
      arguments: [name].concat(args),
      onPresent: takePicture,
      borvikAudio: audio,
      onState: function(virtualMs, waiting, paused) {
        var s = window.borvikSession;
        s.virtualMs = virtualMs;
        if (s.waiting !== waiting || s.paused !== paused) {
          s.waiting = waiting;
          s.paused = paused;
          tellStatus();
        }
      },
      // A rewind or a state's keys replaying: how far, until the run is live again.
      onReplaying: function(reachedMs, targetMs) {
        var s = window.borvikSession;
        var seconds = function(ms) { return (ms / 1000).toFixed(1) + ' s'; };
        s.replaying = targetMs >= 0 ? 'Going back: replaying ' + seconds(reachedMs) + ' of ' + seconds(targetMs) + '…'
                                    : 'Going to the saved moment: ' + seconds(reachedMs) + ' replayed…';
        ++s.replaySlices;
        tellStatus();
      },
      onMessage: showMessage,
      // The rewind, save and load keys: what they did, on the status line for a moment.
      onGoingBack: function(what) {
        window.borvikSession.replaying = '';
        note({back: 'Went back.', saved: 'Saved (F6 or Load goes back to it).'}[what] || what[0].toUpperCase() + what.slice(1) + '.');
        window.borvikSession.wentBack.push(what);
      },
      print: function(text) { console.log(text); },
      printErr: function(text) { console.warn(text); },
      // The module is made from the files loaded once: the compiled WebAssembly and a copy of the asset set.
      instantiateWasm: function(imports, receive) {
        WebAssembly.instantiate(loaded.wasm, imports).then(function(instance) { receive(instance, loaded.wasm); }, reject);
        return {};
      },
      getPreloadedPackage: function() { return loaded.data.slice(0); },
      preRun: [function(m) {
        for (var key in settings) m.ENV[key] = settings[key];
        m.ENV.BORVIK_RECORD = RECORDING_PATH;
        if (input !== null && input !== undefined) {
          m.FS.writeFile(INPUT_PATH, input);
          m.ENV.BORVIK_INPUT = INPUT_PATH;
        }
      }],
      onAbort: function(what) { reject(new Error(name + ' stopped: ' + what)); },
      onProgramEnd: function(code, lastLines) {
        var recording = '';
        try { recording = module.FS.readFile(RECORDING_PATH, {encoding: 'utf8'}); } catch (e) {}
        window.borvikSession.recordings[name] = recording;
        window.borvikSession.ends.push({program: name, code: code, lines: lastLines, atMs: performance.now()});
        linesBox.textContent = lastLines;
        downloadButton.disabled = false;
        // Nothing of the ended module stays reachable from the page: its memory goes with it.
        module.FS = null;
        resolve(code);
      },
    };
    if (keepTrace) {
      var lines = window.borvikSession.traces[name] = [];
      module.borvikTrace = function(line) { lines.push(line); };
      // A rewind restarts the program: its trace begins again.
      module.borvikTraceRestart = function() { lines.length = 0; };
    }
    current = module;
    window.borvikSession.started[name] = performance.now();
    window.borvikSession.state = name;
    window.borvikSession.waiting = false;
    window.borvikSession.replaying = '';
    tellStatus();
    createBorvikModule(module).then(function(m) { module.FS = m.FS; }, reject);
    if (module.borvikHost && module.borvikHost.actions) addActionButtons(module.borvikHost.actions);
    lastHost = module.borvikHost || lastHost;
    tellHow();
    // An action held on a touch button or key (fast-forward) goes on holding in this program.
    for (var held in heldActions) if (module.borvikHost) module.borvikHost.action(held, true);
  });
}

function download(name, text) {
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function() { URL.revokeObjectURL(link.href); }, 1000);
}

// One session: the intro, then the game unless Esc ended it.
function session() {
  var o = options();
  var s = window.borvikSession;
  s.ends = [];
  s.recordings = {};
  s.traces = {};
  ++s.rounds;
  linesBox.textContent = '';
  againButton.disabled = true;
  downloadButton.disabled = true;
  var intro = o.noIntro ? Promise.resolve(0) : runProgram('intro', [], o.settings, o.inputs.intro, o.trace);
  return intro.then(function(code) {
    if (code === ESC_EXIT_CODE && !o.noIntro) return {program: 'intro', code: code};
    return runProgram('game', o.gameArgs, o.settings, o.inputs.game, o.trace).then(function(c) {
      return {program: 'game', code: c};
    });
  }).then(function(end) {
    s.waiting = false;
    current = null;
    againButton.disabled = false;
    sayFinally('ended', end.program === 'intro'
        ? 'Esc left the intro, so the game did not start. Play again?'
        : 'The game has ended (exit code ' + end.code + '). Play again?');
  }).catch(function(error) {
    current = null;
    s.errors.push(String(error));
    againButton.disabled = false;
    sayFinally('failed', String(error.message || error));
    console.error(error);
  });
}

// Loads the files (again, after a failure) and plays.
function loadAndPlay() {
  document.body.classList.remove('failed');
  loadFiles().then(function(files) {
    loaded = files;
    session();
  }, showFailure);
}

// --- Buttons ------------------------------------------------------------------------------

// Fullscreen shows the game box alone (the picture and its touch buttons).
document.getElementById('fullscreen').addEventListener('click', function() {
  var box = document.getElementById('game');
  if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
  else if (box.requestFullscreen) box.requestFullscreen({navigationUI: 'hide'}).catch(function() {});
});
// The keys as the launcher's --replay FILE reads them: FILE.intro and FILE.game.
downloadButton.addEventListener('click', function() {
  var recordings = window.borvikSession.recordings;
  for (var name in recordings) download('borvik2-keys.' + name, recordings[name]);
});
againButton.addEventListener('click', function() {
  if (window.borvikSession.state === 'ended' || (window.borvikSession.state === 'failed' && loaded)) session();
});
introButton.addEventListener('click', function() { setIntroWanted(!introWanted()); });
document.getElementById('retry').addEventListener('click', loadAndPlay);
soundButton.addEventListener('click', function() {
  audio.setMuted(!audio.muted());
  if (!audio.muted()) audio.resume();
  pageMessage(audio.muted() ? 'muted' : 'sound');
  tellStatus();
});
window.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', fitCanvas);
window.addEventListener('gamepadconnected', function() {
  padSeen = true;
  tellHow();
});
canvas.addEventListener('pointerdown', function() {
  audio.resume();
  canvas.focus({preventScroll: true});
});
canvas.addEventListener('pointerup', function() { audio.resume(); });
window.addEventListener('keydown', function(e) {
  audio.resume();
  trackActionKey(e, true);
});
window.addEventListener('keyup', function(e) { trackActionKey(e, false); });
// Keys held when the page loses the focus are let go (their ups go elsewhere).
window.addEventListener('blur', function() {
  for (var name in heldActions) holdAction(name, 'keyboard', false);
});

(function() {
  var remembered = null;
  try {
    remembered = localStorage.getItem('borvik2.intro');
  } catch (e) {}
  setIntroWanted(remembered !== 'off');
})();
audio = makeAudio(tellStatus);
wireTouchButtons();
keepFocusOffButtons();
tellHow();
tellStatus();

// Installed or opened again without the network, the page comes from its worker's cache.
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'}).catch(function(error) {
    console.warn('no offline copy: ' + error);
  });
}

if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  sayFinally('unsupported', 'This browser cannot run the game: it lacks WebAssembly.');
} else {
  loadAndPlay();
}
