// SPDX-License-Identifier: GPL-2.0-or-later
// The browser side of the web host: the pictures handed to the page, the key queue (keyboard, touch buttons, game pads), the page's presence and the speaker's queue of one program's module.
//
// host_web.cpp calls Module.borvikHost; the page is handed each new picture of
// the display at its own size (Module.onPresent(rgba, width, height), the bytes
// valid during the call only, for the page to copy and scale), the speaker's sample
// queue (Module.borvikAudio: queued(), push(samples), resume(), silence()),
// shared by the programs of a session, and Module.onState(virtualMs, waiting,
// held), called as virtual time moves (held: the page's absence holds it), and
// Module.onReplaying(reachedMs, targetMs) while a rewind replays the run's keys,
// and Module.onMessage(text, fade) with a short message to show over the
// picture for a moment (fade: BORVIK_MESSAGE_FADE), unless BORVIK_MESSAGES=0;
// the page's own messages go through Module.borvikHost.message(text) too.
// The page's own buttons press keys with Module.borvikHost.press(code, down)
// and hold the window's actions it has with Module.borvikHost.action(name,
// down) (Module.borvikHost.actions lists them; goBack(name or key) presses one). A page that
// wants a run's trace sets Module.borvikTrace(line) (host_web_outputs.cpp calls it).

// The key map (BORVIK_KEY_CODES), the pad's defaults (BORVIK_PAD_KEYS), the
// window's actions (BORVIK_ACTIONS) with the keys of those the page has
// (BORVIK_ACTION_KEYS) and their repeat (BORVIK_ACTION_REPEAT_MS), the pad's
// buttons of those (BORVIK_PAD_ACTIONS), and the messages' texts and fade
// (BORVIK_MESSAGE_TEXTS, BORVIK_MESSAGE_FADE) come from the build's
// page_keys.js, which runs before this file.
var BORVIK_KEY_DOWN = 0x200;
// The left stick is the d-pad: pushed past half way along an axis it holds
// the arrow of the pad's d-pad button that way (the standard mapping's 14, 15, 12, 13).
var BORVIK_STICK_BUTTONS = [{axis: 0, less: 14, more: 15}, {axis: 1, less: 12, more: 13}];
var BORVIK_STICK_THRESHOLD = 0.5;
// How often connected pads are looked at (the Gamepad API has no button events).
var BORVIK_PAD_POLL_MS = 16;
var BORVIK_FOCUS_LOST = -2;
var BORVIK_CTRL_BREAK = -3;
Module.borvikHost = (function() {
  var keys = [];
  var wake = null;  // ends the host's sleep early
  // Each key held, by its machine code, with the sources holding it (a key
  // held by the keyboard and a pad goes up when both let go).
  var held = {};
  var hidden = false, blurred = false;
  var padTimer = null, padHeld = {};
  var lastRepeat = {};  // by action: when its held key last went on
  var messages = true;  // BORVIK_MESSAGES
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
    var action = BORVIK_ACTION_KEYS[e.code];
    if (action !== undefined && !e.ctrlKey && !e.altKey) {
      e.preventDefault();  // F5 would reload the page
      // Down, up, and while held a repeat every BORVIK_ACTION_REPEAT_MS (the host's event: first - press).
      var now = Date.now();
      var first = BORVIK_ACTIONS[action].event;
      if (!isDown) queue(first - 2);
      else if (!e.repeat) { lastRepeat[action] = now; queue(first); }
      else if (now - (lastRepeat[action] || 0) >= BORVIK_ACTION_REPEAT_MS) { lastRepeat[action] = now; queue(first - 1); }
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
  // Whether a pad's button (the standard mapping's number) went down or up
  // since the last look, under a name of its own; padHeld holds it while down.
  function buttonMoved(pad, button, name) {
    var b = pad.buttons[button];
    var down = !!b && (b.pressed || b.value > 0.5);
    if (down === !!padHeld[name]) return false;
    if (down) padHeld[name] = true; else delete padHeld[name];
    return true;
  }
  function pollPads() {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var any = false;
    for (var i = 0; i < pads.length; ++i) {
      var pad = pads[i];
      if (!pad || !pad.connected) continue;
      any = true;
      for (var button in BORVIK_PAD_KEYS) {
        var name = 'pad' + pad.index + '.' + button;
        if (!buttonMoved(pad, button, name)) continue;
        if (padHeld[name] && Module.borvikAudio) Module.borvikAudio.resume();
        press(BORVIK_PAD_KEYS[button], name, !!padHeld[name]);
      }
      // The buttons of the page's actions (the right stick's press: fast-forward), held and let go.
      for (var actionButton in BORVIK_PAD_ACTIONS) {
        var actionName = 'pad' + pad.index + '.action' + actionButton;
        if (buttonMoved(pad, actionButton, actionName))
          queue(BORVIK_ACTIONS[BORVIK_PAD_ACTIONS[actionButton]].event - (padHeld[actionName] ? 0 : 2));
      }
      BORVIK_STICK_BUTTONS.forEach(function(stick) {
        var value = pad.axes && pad.axes[stick.axis] || 0;
        [[stick.less, value < -BORVIK_STICK_THRESHOLD], [stick.more, value > BORVIK_STICK_THRESHOLD]].forEach(function(k) {
          var code = BORVIK_PAD_KEYS[k[0]];
          var name = 'pad' + pad.index + '.axis' + stick.axis + '.' + k[0];
          if (code === undefined || k[1] === !!padHeld[name]) return;
          if (k[1]) padHeld[name] = true; else delete padHeld[name];
          if (k[1] && Module.borvikAudio) Module.borvikAudio.resume();
          press(code, name, k[1]);
        });
      });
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
    start: function(programName, messagesOn) {
      messages = messagesOn;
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
    // A short message over the picture: the host's (what an action did) or the page's own.
    message: function(text) { if (messages && Module.onMessage) Module.onMessage(text, BORVIK_MESSAGE_FADE); },
    // The texts of the page's own messages.
    messageTexts: BORVIK_MESSAGE_TEXTS,
    present: function(rgba, width, height) { if (Module.onPresent) Module.onPresent(rgba, width, height); },
    sleep: function(ms) {
      return new Promise(function(resolve) {
        var timer = setTimeout(function() { wake = null; resolve(); }, ms);
        wake = function() { clearTimeout(timer); wake = null; resolve(); };
      });
    },
    nextKey: function() { return keys.length ? keys.shift() : -1; },
    // A press of the page's own button of an action the page has: by its name
    // ('rewind') or its key's code ('F2').
    goBack: function(which) {
      for (var a = 0; a < BORVIK_ACTIONS.length; ++a)
        if (BORVIK_ACTIONS[a].page && (BORVIK_ACTIONS[a].name === which || BORVIK_ACTION_KEYS[which] === a))
          queue(BORVIK_ACTIONS[a].event);
    },
    // A touch button of an action the page has, by its name, held (down) or let go.
    action: function(name, isDown) {
      for (var a = 0; a < BORVIK_ACTIONS.length; ++a)
        if (BORVIK_ACTIONS[a].page && BORVIK_ACTIONS[a].name === name) queue(BORVIK_ACTIONS[a].event - (isDown ? 0 : 2));
    },
    // The window's actions, for the page's own help and touch buttons.
    actions: BORVIK_ACTIONS,
    // The states of the save key, one a program, in the browser's storage
    // under the host's key. Returns '' when saved, else why not.
    saveState: function(storageKey, text) {
      try {
        localStorage.setItem(storageKey, text);
      } catch (e) {
        var full = e && (e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' || e.code === 22);
        return full ? "the browser's storage for this site is full" : 'the browser keeps no storage here';
      }
      if (Module.onGoingBack) Module.onGoingBack('saved');
      return '';
    },
    loadState: function(storageKey) {
      try {
        return localStorage.getItem(storageKey) || '';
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
    // A rewound run's progress while its keys replay (targetMs -1: the state's own time).
    replaying: function(reachedMs, targetMs) { if (Module.onReplaying) Module.onReplaying(reachedMs, targetMs); },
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
