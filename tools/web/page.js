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

var statusLine = document.getElementById('status');
var howLine = document.getElementById('how');
// The visible canvas (at the device's pixel size), and the picture at the
// display's own size (320 x 200 or 640 x 400) that the web host draws into.
var canvas = document.getElementById('canvas');
var picture = document.createElement('canvas');
window.borvikPicture = picture;
// The picture widened by whole multiples (sharp blocks), scaled smoothly into the canvas.
var blocks = document.createElement('canvas');
var linesBox = document.getElementById('lines');
var downloadButton = document.getElementById('download');
var againButton = document.getElementById('again');
var soundButton = document.getElementById('sound');

// What the session has done so far, for the player and for tests: the
// program running, its virtual time, whether it waits for a key, whether the
// page's absence holds the machine (paused), the programs' ends, recordings and traces, and the speaker's
// measured key-to-sound latencies.
window.borvikSession = {state: 'loading', virtualMs: 0, waiting: false, paused: false, ends: [],
                        recordings: {}, traces: {}, errors: [], soundLatenciesMs: [], wentBack: []};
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
      if (muted || starting) return;
      // Only a real activation (not a modifier key) may start sound; earlier tries only warn.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      if (!context) {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context || !window.AudioWorkletNode) return;
        context = new Context({sampleRate: RATE, latencyHint: 'interactive'});
        starting = true;
        context.audioWorklet.addModule('speaker-worklet.js').then(function() {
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
    // 'none' (no Web Audio), 'waiting' (for a key or tap), 'off' or 'on'.
    state: function() {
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

// The screen box: the largest 4:3 box that fits the stage, its size a whole
// number of device pixels; the canvas holds exactly those pixels.
function fitCanvas() {
  var stage = document.getElementById('screen');
  var ratio = window.devicePixelRatio || 1;
  var roomWidth = stage.clientWidth * ratio, roomHeight = stage.clientHeight * ratio;
  var height = Math.max(1, Math.floor(Math.min(roomHeight, roomWidth / ASPECT)));
  var width = Math.max(1, Math.floor(height * ASPECT));
  canvas.style.width = width / ratio + 'px';
  canvas.style.height = height / ratio + 'px';
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  paint();
}

// Sharp scaling in two steps: the picture is widened by whole multiples to at
// least the canvas's size (each pixel a sharp block), and that is scaled down
// smoothly into the canvas, by less than one block, so every edge stays sharp
// and the 4:3 shape exact.
function paint() {
  if (!picture.width) return;
  var across = Math.max(1, Math.ceil(canvas.width / picture.width));
  var down = Math.max(1, Math.ceil(canvas.height / picture.height));
  if (blocks.width !== picture.width * across || blocks.height !== picture.height * down) {
    blocks.width = picture.width * across;
    blocks.height = picture.height * down;
  }
  var wide = blocks.getContext('2d');
  wide.imageSmoothingEnabled = false;
  wide.drawImage(picture, 0, 0, blocks.width, blocks.height);
  var context = canvas.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'low';
  context.drawImage(blocks, 0, 0, canvas.width, canvas.height);
}

// Pictures that come faster than the display shows them are painted once, at its next frame.
var paintPending = false;
function paintSoon() {
  if (paintPending) return;
  paintPending = true;
  requestAnimationFrame(function() {
    paintPending = false;
    paint();
  });
}

// --- Touch buttons -----------------------------------------------------------------------

// Whether this device has a touch screen (the buttons show; the line says how to tap).
function touchScreen() {
  return navigator.maxTouchPoints > 0 || window.matchMedia('(any-pointer: coarse)').matches;
}

// Each button holds its key (the machine's code, as host_web.js) while a
// finger is on it; the machine repeats a held key as the keyboard does.
function wireTouchButtons(audio) {
  var buttons = document.querySelectorAll('[data-key]');
  Array.prototype.forEach.call(buttons, function(button) {
    var code = parseInt(button.getAttribute('data-key'), 16);
    var pointers = {};
    function down(e) {
      e.preventDefault();
      audio.resume();
      if (button.setPointerCapture) button.setPointerCapture(e.pointerId);
      var wasHeld = Object.keys(pointers).length > 0;
      pointers[e.pointerId] = true;
      if (!wasHeld) {
        button.classList.add('held');
        if (current && current.borvikHost) current.borvikHost.press(code, true);
      }
    }
    function up(e) {
      if (!pointers[e.pointerId]) return;
      if (e.type === 'pointerup') audio.resume();  // the tap's end is what allows sound
      delete pointers[e.pointerId];
      if (Object.keys(pointers).length === 0) {
        button.classList.remove('held');
        if (current && current.borvikHost) current.borvikHost.press(code, false);
      }
    }
    button.addEventListener('pointerdown', down);
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', function(e) { e.preventDefault(); });
  });
}

// --- Status ---------------------------------------------------------------------------

var padSeen = false;
function tellHow() {
  var touch = touchScreen();
  document.body.classList.toggle('touch', touch);
  if (padSeen) howLine.textContent = 'Pad: the d-pad walks and chooses, A throws, Start or B is Enter.';
  else if (touch) howLine.textContent = 'Tap the arrows to walk and choose, ✦ to throw, ⏎ for Enter; the answer keys show when asked.';
  else howLine.textContent = 'Keys: arrows walk and choose, Insert throws, Enter chooses, Space, Y and N answer, Esc leaves the intro; F2 rewinds five seconds, F5 saves, F6 goes back to the save.';
  fitCanvas();
}

var audio = null;
function tellStatus() {
  var s = window.borvikSession;
  var sound = audio ? audio.state() : 'none';
  soundButton.textContent = sound === 'off' ? 'Sound on' : 'Sound off';
  soundButton.setAttribute('aria-pressed', sound === 'off' ? 'false' : 'true');
  var answers = document.getElementById('answers');
  answers.classList.toggle('shown', s.waiting || s.state === 'intro');
  document.getElementById('key-esc').classList.toggle('shown', s.state === 'intro');
  if (s.state === 'loading') return say('Loading…');
  if (s.state === 'failed' || s.state === 'unsupported') return;
  if (s.state === 'ended') return;
  var soundText = {none: 'no sound in this browser', waiting: (touchScreen() ? 'tap' : 'press a key') + ' for sound',
                   off: 'sound off', on: 'sound on'}[sound];
  if (s.paused) return say('Paused (the page is not in view); ' + soundText + '.');
  say((s.state === 'intro' ? 'The intro plays' : 'Playing') + '; ' + soundText + '.');
}

function say(text) { statusLine.textContent = text; }

// --- Programs -------------------------------------------------------------------------

function options() {
  var query = new URLSearchParams(location.search);
  var settings = {};
  query.forEach(function(value, name) { if (/^BORVIK_[A-Z0-9_]+$/.test(name)) settings[name] = value; });
  return {
    noIntro: query.has('no-intro'),
    gameArgs: (query.get('args') || '').split(' ').filter(function(a) { return a; }),
    settings: settings,
    inputs: {game: query.get('input'), intro: query.get('intro-input')},
    trace: query.has('trace'),
  };
}

// Runs one program in a fresh module; resolves with its exit code. The
// program replays input, when given, and its trace lines are kept when asked.
function runProgram(name, args, settings, input, keepTrace) {
  return new Promise(function(resolve, reject) {
    var module = {
      arguments: [name].concat(args),
      canvas: picture,
      onPresent: paintSoon,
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
      // The rewind, save and load keys: what they did, on the status line for a moment.
      onGoingBack: function(what) {
        say({back: 'Went back.', saved: 'Saved (F6 goes back to it).'}[what] || what[0].toUpperCase() + what.slice(1) + '.');
        clearTimeout(window.borvikSession.sayTimer);
        window.borvikSession.sayTimer = setTimeout(tellStatus, 2000);
        window.borvikSession.wentBack.push(what);
      },
      print: function(text) { console.log(text); },
      printErr: function(text) { console.warn(text); },
      locateFile: function(path) { return path; },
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
        window.borvikSession.ends.push({program: name, code: code, lines: lastLines});
        linesBox.textContent = lastLines;
        downloadButton.disabled = false;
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
    window.borvikSession.state = name;
    window.borvikSession.waiting = false;
    tellStatus();
    createBorvikModule(module).then(function(m) { module.FS = m.FS; }, reject);
  });
}

function download(name, text) {
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

// One session: the intro, then the game unless Esc ended it.
function session() {
  var o = options();
  var s = window.borvikSession;
  s.ends = [];
  s.recordings = {};
  s.traces = {};
  linesBox.textContent = '';
  againButton.disabled = true;
  downloadButton.disabled = true;
  var intro = o.noIntro ? Promise.resolve(0) : runProgram('intro', [], o.settings, o.inputs.intro, o.trace);
  return intro.then(function(code) {
    if (code === ESC_EXIT_CODE && !o.noIntro) return code;
    return runProgram('game', o.gameArgs, o.settings, o.inputs.game, o.trace);
  }).then(function(code) {
    s.state = 'ended';
    s.waiting = false;
    current = null;
    againButton.disabled = false;
    tellStatus();
    say('The game has ended (exit code ' + code + '). Play again?');
  }).catch(function(error) {
    s.state = 'failed';
    s.errors.push(String(error));
    againButton.disabled = false;
    say(String(error.message || error));
    console.error(error);
  });
}

// --- Buttons ------------------------------------------------------------------------------

document.getElementById('fullscreen').addEventListener('click', function() {
  var page = document.documentElement;
  if (document.fullscreenElement) document.exitFullscreen();
  else if (page.requestFullscreen) page.requestFullscreen().catch(function() {});
  canvas.focus();
});
// The keys as the launcher's --replay FILE reads them: FILE.intro and FILE.game.
downloadButton.addEventListener('click', function() {
  var recordings = window.borvikSession.recordings;
  for (var name in recordings) download('borvik2-keys.' + name, recordings[name]);
});
againButton.addEventListener('click', function() {
  if (window.borvikSession.state === 'ended' || window.borvikSession.state === 'failed') session();
});
soundButton.addEventListener('click', function() {
  audio.setMuted(!audio.muted());
  if (!audio.muted()) audio.resume();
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
  canvas.focus();
});
canvas.addEventListener('pointerup', function() { audio.resume(); });
window.addEventListener('keydown', function() { audio.resume(); });

audio = makeAudio(tellStatus);
wireTouchButtons(audio);
tellHow();
tellStatus();

// Installed or opened again without the network, the page comes from its worker's cache.
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(function(error) { console.warn('no offline copy: ' + error); });
}

if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  window.borvikSession.state = 'unsupported';
  say('This browser cannot run the game: it lacks WebAssembly.');
} else {
  var script = document.createElement('script');
  script.src = 'borvik2.js';
  script.onload = function() { session(); };
  script.onerror = function() {
    window.borvikSession.state = 'failed';
    say('The game could not be loaded.');
  };
  document.head.appendChild(script);
}
