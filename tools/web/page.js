// The page's session: the intro, then the game unless Esc ended the intro, each in a fresh module, with sound, fullscreen and the keys to download.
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

var statusLine = document.getElementById('status');
// The visible canvas, and the picture at the display's own size (320 x 200 or
// 640 x 400) that the web host draws into.
var canvas = document.getElementById('canvas');
var picture = document.createElement('canvas');
window.borvikPicture = picture;
var linesBox = document.getElementById('lines');
var downloadButton = document.getElementById('download');

// What the session has done so far, for the player and for tests.
window.borvikSession = {state: 'loading', ends: [], recordings: {}, traces: {}, errors: []};

function say(text) { statusLine.textContent = text; }

// The speaker's player: a queue of 48 kHz samples played by a Web Audio node.
// Browsers allow sound only after a key or a click: resume() is called then.
// After a second of silence the node is suspended, so a quiet page idles; the
// next sound wakes it.
function makeAudio() {
  var RATE = 48000, CAPACITY = RATE;  // one second of samples
  var QUIET_MS = 1000;
  var ring = new Float32Array(CAPACITY), head = 0, count = 0;
  var context = null, resting = false, lastSoundMs = 0;
  function wake() {
    resting = false;
    if (context.state !== 'running') context.resume();
  }
  return {
    // Samples queued and not yet played, or -1 while there is no sound.
    queued: function() {
      if (!context || (context.state !== 'running' && !resting)) return -1;
      return count;
    },
    push: function(samples) {
      var audible = false;
      for (var i = 0; i < samples.length && !audible; ++i) audible = samples[i] !== 0;
      if (audible) {
        lastSoundMs = performance.now();
        if (resting) wake();
      } else if (resting) {
        return;  // silence while resting: nothing to play
      }
      for (var j = 0; j < samples.length && count < CAPACITY; ++j, ++count)
        ring[(head + count) % CAPACITY] = samples[j] / 32768;
    },
    resume: function() {
      // Only a real activation (not a modifier key) may start sound; earlier tries only warn.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      if (!context) {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        context = new Context({sampleRate: RATE});
        lastSoundMs = performance.now();
        var node = context.createScriptProcessor(1024, 0, 1);
        node.onaudioprocess = function(e) {
          var out = e.outputBuffer.getChannelData(0);
          for (var i = 0; i < out.length; ++i) {
            if (count > 0) {
              out[i] = ring[head];
              head = (head + 1) % CAPACITY;
              --count;
            } else {
              out[i] = 0;
            }
          }
          if (count === 0 && !resting && performance.now() - lastSoundMs > QUIET_MS) {
            resting = true;
            context.suspend();
          }
        };
        node.connect(context.destination);
      }
      if (!resting && context.state !== 'running') context.resume();
    },
  };
}

// The screen box: the largest whole multiple of the 4:3 picture (320 x 240)
// that fits, at least once.
var screenScale = 1;
function fitCanvas() {
  var box = document.getElementById('screen');
  screenScale = Math.max(1, Math.floor(Math.min(box.clientWidth / 320, box.clientHeight / 240)));
  canvas.style.width = 320 * screenScale + 'px';
  canvas.style.height = 240 * screenScale + 'px';
  paint();
}

// Sharp scaling in two steps: the picture is widened by whole multiples to at
// least the box's size in device pixels (each pixel a sharp block), and the
// browser scales that down smoothly into the box, by less than one block, so
// every edge stays sharp and the 4:3 shape exact.
function paint() {
  if (!picture.width) return;
  var ratio = window.devicePixelRatio || 1;
  var across = Math.ceil(320 * screenScale * ratio / picture.width);
  var down = Math.ceil(240 * screenScale * ratio / picture.height);
  if (canvas.width !== picture.width * across || canvas.height !== picture.height * down) {
    canvas.width = picture.width * across;
    canvas.height = picture.height * down;
  }
  var context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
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
function runProgram(name, args, audio, settings, input, keepTrace) {
  return new Promise(function(resolve, reject) {
    var module = {
      arguments: [name].concat(args),
      canvas: picture,
      onPresent: paintSoon,
      borvikAudio: audio,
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
    }
    window.borvikSession.state = name;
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

function session() {
  var o = options();
  var audio = makeAudio();
  window.addEventListener('keydown', function() { audio.resume(); });
  canvas.addEventListener('mousedown', function() { audio.resume(); canvas.focus(); });
  say('Press a key or click for sound.');
  var intro = o.noIntro ? Promise.resolve(0) : runProgram('intro', [], audio, o.settings, o.inputs.intro, o.trace);
  return intro.then(function(code) {
    if (code === ESC_EXIT_CODE && !o.noIntro) return code;
    return runProgram('game', o.gameArgs, audio, o.settings, o.inputs.game, o.trace);
  }).then(function(code) {
    window.borvikSession.state = 'ended';
    say('The game has ended (exit code ' + code + '). Reload the page to play again.');
  });
}

document.getElementById('fullscreen').addEventListener('click', function() {
  var box = document.getElementById('screen');
  if (box.requestFullscreen) box.requestFullscreen();
  canvas.focus();
});
// The keys as the launcher's --replay FILE reads them: FILE.intro and FILE.game.
downloadButton.addEventListener('click', function() {
  var recordings = window.borvikSession.recordings;
  for (var name in recordings) download('borvik2-keys.' + name, recordings[name]);
});
window.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', fitCanvas);
fitCanvas();

if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
  window.borvikSession.state = 'unsupported';
  say('This browser cannot run the game: it lacks WebAssembly.');
} else {
  var script = document.createElement('script');
  script.src = 'borvik2.js';
  script.onload = function() {
    session().catch(function(error) {
      window.borvikSession.state = 'failed';
      window.borvikSession.errors.push(String(error));
      say(String(error.message || error));
      console.error(error);
    });
  };
  script.onerror = function() { say('The game could not be loaded.'); };
  document.head.appendChild(script);
}
