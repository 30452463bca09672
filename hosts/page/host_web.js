// SPDX-License-Identifier: GPL-2.0-or-later
// The browser side of the web host: the canvas, the key queue (keyboard, touch buttons, game pads), the page's presence and the speaker's queue of one program's module.
//
// host_web.cpp calls Module.borvikHost; the page gives the module the canvas to
// draw the display into at its own size (Module.canvas; Module.onPresent() is
// called after each picture, for the page to scale it), the speaker's sample
// queue (Module.borvikAudio: queued(), push(samples), resume(), silence()),
// shared by the programs of a session, and Module.onState(virtualMs, waiting,
// held), called as virtual time moves (held: the page's absence holds it). The page's own buttons press keys with Module.borvikHost.press(code,
// down). A page that wants a run's trace sets Module.borvikTrace(line)
// (host_web_outputs.cpp calls it).

// KeyboardEvent.code to the machine's scan-code set 1 key: make code, or
// 0x100 + make code for the grey keys sent with an E0h prefix.
var BORVIK_KEY_CODES = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
  Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
  Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
  KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
  BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
  KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
  Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D,
  KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
  Slash: 0x35, ShiftRight: 0x36, AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B,
  F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
  ScrollLock: 0x46, NumpadEnter: 0x11C, ControlRight: 0x11D, AltRight: 0x138, Home: 0x147,
  ArrowUp: 0x148, PageUp: 0x149, ArrowLeft: 0x14B, ArrowRight: 0x14D, End: 0x14F,
  ArrowDown: 0x150, PageDown: 0x151, Insert: 0x152, Delete: 0x153,
};
var BORVIK_KEY_DOWN = 0x200;
// A game pad's buttons in the standard mapping, as the window maps them: the
// d-pad as the arrows, A as Insert, B and Start as Enter.
var BORVIK_PAD_KEYS = {0: 0x152, 1: 0x1C, 9: 0x1C, 12: 0x148, 13: 0x150, 14: 0x14B, 15: 0x14D};
// How often connected pads are looked at (the Gamepad API has no button events).
var BORVIK_PAD_POLL_MS = 16;
var BORVIK_FOCUS_LOST = -2;
var BORVIK_CTRL_BREAK = -3;
// The page's own keys to go back, as the window's: F2 rewinds (held, on back
// every half second), F5 saves the run's state, F6 goes back to it.
var BORVIK_GOING_BACK = {F2: -4, F5: -5, F6: -6};
var BORVIK_REWIND_REPEAT_MS = 500;

Module.borvikHost = (function() {
  var keys = [], canvas = null, context2d = null, image = null;
  var wake = null;  // ends the host's sleep early
  // Each key held, by its machine code, with the sources holding it (a key
  // held by the keyboard and a pad goes up when both let go).
  var held = {};
  var hidden = false, blurred = false;
  var padTimer = null, padHeld = {};
  var lastRewind = 0;
  function queue(event) {
    keys.push(event);
    if (wake) wake();
  }
  function press(code, source, isDown) {
    var sources = held[code] || (held[code] = {});
    var wasDown = Object.keys(sources).length > 0;
    if (isDown) sources[source] = true; else delete sources[source];
    var nowDown = Object.keys(sources).length > 0;
    // A keyboard's own repeats come as downs again, as the PC's keyboard sends them.
    if (isDown && (source === 'keyboard' || !wasDown)) queue(code | BORVIK_KEY_DOWN);
    else if (!isDown && wasDown && !nowDown) queue(code);
  }
  var listeners = [];
  function listen(target, type, handler) {
    target.addEventListener(type, handler);
    listeners.push([target, type, handler]);
  }
  function onKey(e, isDown) {
    if (Module.borvikAudio && isDown) Module.borvikAudio.resume();
    if (e.metaKey) return;  // the system's shortcuts
    if (isDown && e.ctrlKey && (e.code === 'Pause' || e.code === 'ScrollLock')) {
      queue(BORVIK_CTRL_BREAK);
      e.preventDefault();
      return;
    }
    var back = BORVIK_GOING_BACK[e.code];
    if (back !== undefined && !e.ctrlKey && !e.altKey) {
      e.preventDefault();  // F5 would reload the page
      var now = Date.now();
      if (isDown && (!e.repeat || (back === BORVIK_GOING_BACK.F2 && now - lastRewind >= BORVIK_REWIND_REPEAT_MS))) {
        if (back === BORVIK_GOING_BACK.F2) lastRewind = now;
        queue(back);
      }
      return;
    }
    var code = BORVIK_KEY_CODES[e.code];
    if (code === undefined) return;
    // Keys typed into the page's own controls (a focused button) stay theirs.
    if (e.target && e.target.tagName === 'BUTTON' && (e.code === 'Enter' || e.code === 'Space')) return;
    e.preventDefault();
    press(code, 'keyboard', isDown);
  }
  var lastMs = 0, lastWaiting = false, lastHeld = false;
  function tellState() {
    if (Module.onState) Module.onState(lastMs, lastWaiting, lastHeld);
  }
  function presence() {
    hidden = document.hidden;
    blurred = !document.hasFocus();
    if (hidden || blurred) {
      // Held keys are let go, as when the window loses the focus.
      queue(BORVIK_FOCUS_LOST);
      held = {};
      padHeld = {};
    }
    if (wake) wake();
  }
  function pollPads() {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var any = false;
    for (var i = 0; i < pads.length; ++i) {
      var pad = pads[i];
      if (!pad || !pad.connected) continue;
      any = true;
      for (var button in BORVIK_PAD_KEYS) {
        var b = pad.buttons[button];
        var down = !!b && (b.pressed || b.value > 0.5);
        var name = 'pad' + pad.index + '.' + button;
        if (down === !!padHeld[name]) continue;
        if (down) padHeld[name] = true; else delete padHeld[name];
        if (down && Module.borvikAudio) Module.borvikAudio.resume();
        press(BORVIK_PAD_KEYS[button], name, down);
      }
    }
    if (!any && padTimer !== null) {
      clearInterval(padTimer);
      padTimer = null;
    }
  }
  function watchPads() {
    if (padTimer === null) padTimer = setInterval(pollPads, BORVIK_PAD_POLL_MS);
  }
  return {
    start: function(programName) {
      canvas = Module.canvas;
      context2d = canvas.getContext('2d');
      listen(window, 'keydown', function(e) { onKey(e, true); });
      listen(window, 'keyup', function(e) { onKey(e, false); });
      listen(window, 'blur', presence);
      listen(window, 'focus', presence);
      listen(document, 'visibilitychange', presence);
      listen(window, 'gamepadconnected', watchPads);
      hidden = document.hidden;
      blurred = !document.hasFocus();
      var pads = navigator.getGamepads ? navigator.getGamepads() : [];
      for (var i = 0; i < pads.length; ++i) if (pads[i]) watchPads();
    },
    // A key of the page's own buttons (touch), by its machine code.
    press: function(code, isDown) { press(code, 'touch', isDown); },
    away: function() { return hidden || blurred; },
    // From the host: its virtual time, whether the program waits for a key,
    // and whether the page's absence holds virtual time.
    state: function(virtualMs, waiting, held) {
      lastMs = virtualMs;
      lastWaiting = waiting;
      lastHeld = held;
      tellState();
    },
    present: function(rgba, width, height) {
      if (!image || image.width !== width || image.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = context2d.createImageData(width, height);
      }
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
      if (Module.onPresent) Module.onPresent();
    },
    sleep: function(ms) {
      return new Promise(function(resolve) {
        var timer = setTimeout(function() { wake = null; resolve(); }, ms);
        wake = function() { clearTimeout(timer); wake = null; resolve(); };
      });
    },
    nextKey: function() { return keys.length ? keys.shift() : -1; },
    // A press of the page's own rewind, save or load button.
    goBack: function(which) { queue(BORVIK_GOING_BACK[which]); },
    // The states of the save key, one a program, in the browser's storage.
    saveState: function(programName, text) {
      try {
        localStorage.setItem('borvik2.state.' + programName, text);
      } catch (e) {
        return false;
      }
      if (Module.onGoingBack) Module.onGoingBack('saved');
      return true;
    },
    loadState: function(programName) {
      try {
        return localStorage.getItem('borvik2.state.' + programName) || '';
      } catch (e) {
        return '';
      }
    },
    // The program restarts for a rewind: the trace kept so far and the sound queued are of a run that is gone.
    restart: function() {
      if (Module.borvikTraceRestart) Module.borvikTraceRestart();
      if (Module.borvikAudio) Module.borvikAudio.silence();
    },
    wentBack: function(what) { if (Module.onGoingBack) Module.onGoingBack(what); },
    audioQueued: function() { return Module.borvikAudio ? Module.borvikAudio.queued() : -1; },
    audioPush: function(samples) { if (Module.borvikAudio) Module.borvikAudio.push(samples); },
    audioSilence: function() { if (Module.borvikAudio) Module.borvikAudio.silence(); },
    finish: function(exitCode, lastLines) {
      listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2]); });
      listeners = [];
      if (padTimer !== null) clearInterval(padTimer);
      padTimer = null;
      Module.borvikLastLines = lastLines;
    },
  };
})();
