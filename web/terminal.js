// The terminal page: one xterm.js terminal joined to the program through the web channel object
// "bridge". Output arrives as the bytes the shell wrote, each answer to a request at the address
// bridge.outputAddress gives (or, without one, as bridge.dataReady: base64 of the bytes), and is
// acknowledged once written, so the program can hold the shell back while the page is behind;
// keys, pastes and the terminal's own answers go back through bridge.sendInput.
(function () {
  'use strict';

  var term = new Terminal({
    theme: window.HD_THEME,
    fontFamily: window.HD_FONT,
    fontSize: window.HD_FONT_SIZE,
    scrollback: 5000,
    cursorBlink: true,
    drawBoldTextInBrightColors: true,
    allowProposedApi: false
  });
  window.term = term;
  var fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));

  var bridge = null;
  var bindings = {};
  var modes = { bracketed: false, alt: false };

  function refit() {
    try {
      fit.fit();
    } catch (e) {
      // No size yet (a hidden page): the next resize fits.
    }
  }

  function reportModes() {
    var bracketed = !!term.modes.bracketedPasteMode;
    var alt = term.buffer.active.type === 'alternate';
    if (bridge && (bracketed !== modes.bracketed || alt !== modes.alt)) {
      modes.bracketed = bracketed;
      modes.alt = alt;
      bridge.setModes(bracketed, alt);
    }
  }

  // The visible rows, trailing blanks trimmed, joined by "\n".
  function visibleText() {
    var buffer = term.buffer.active;
    var rows = [];
    for (var i = 0; i < term.rows; i++) {
      var line = buffer.getLine(buffer.viewportY + i);
      rows.push(line ? line.translateToString(true).replace(/\s+$/, '') : '');
    }
    return rows.join('\n');
  }
  window.visibleText = visibleText;

  // A paste: xterm.js sends it as it is, line breaks as carriage returns, bracketed when the
  // program asked (with any end bracket inside removed first).
  function pasteText(text) {
    if (!text) return;
    term.scrollToBottom();
    if (term.modes.bracketedPasteMode) {
      while (text.indexOf('\x1b[201~') >= 0) text = text.split('\x1b[201~').join('');
    }
    term.paste(text);
  }
  window.pasteText = pasteText;

  // Dropped text put at the prompt without running it: the bracketed paste when the program asked,
  // otherwise on one line.
  function putAtPrompt(text) {
    if (!text) return;
    if (term.modes.bracketedPasteMode) {
      pasteText(text);
      return;
    }
    term.scrollToBottom();
    var kept = [];
    text.split(/\r\n|\r|\n/).forEach(function (line) {
      line = line.replace(/[\x00-\x1f\x7f]/g, ' ');
      if (line.trim() !== '') kept.push(line);
    });
    if (kept.length) term.paste(kept.join(' '));
  }
  window.putAtPrompt = putAtPrompt;

  function copy() {
    var text;
    if (term.hasSelection()) {
      text = term.getSelection();
    } else {
      text = visibleText().replace(/\s+$/, '');
    }
    if (bridge && text) bridge.copyText(text);
  }

  function paste() {
    if (bridge) bridge.clipboardText(function (text) { pasteText(text); });
  }

  function page(up) {
    var step = Math.ceil(term.rows / 2);
    term.scrollLines(up ? -step : step);
  }

  var COMMANDS = {
    'terminal.clear': function () {
      term.clear();
      if (bridge) bridge.sendInput('\x0c');
    },
    'terminal.copy': copy,
    'terminal.paste': paste,
    'terminal.scrollPageUp': function () { page(true); },
    'terminal.scrollPageDown': function () { page(false); },
    'terminal.scrollToTop': function () { term.scrollToTop(); },
    'terminal.scrollToBottom': function () { term.scrollToBottom(); }
  };
  window.runCommand = function (name) {
    var command = COMMANDS[name];
    if (!command) return false;
    command();
    return true;
  };

  var KEY_NAMES = {
    ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Home: 'home', End: 'end',
    PageUp: 'pageup', PageDown: 'pagedown', Backspace: 'backspace', Delete: 'delete'
  };

  function comboText(ev) {
    var name = null;
    if (/^Key[A-Z]$/.test(ev.code)) name = ev.code.charAt(3).toLowerCase();
    else if (KEY_NAMES[ev.key]) name = KEY_NAMES[ev.key];
    if (!name) return '';
    var words = [];
    if (ev.metaKey) words.push('cmd');
    if (ev.ctrlKey) words.push('ctrl');
    if (ev.altKey) words.push('alt');
    if (ev.shiftKey) words.push('shift');
    words.push(name);
    return words.join('+');
  }

  term.attachCustomKeyEventHandler(function (ev) {
    var copyPaste = ev.ctrlKey && ev.shiftKey && !ev.altKey && !ev.metaKey &&
                    (ev.code === 'KeyC' || ev.code === 'KeyV');
    if (ev.type !== 'keydown') return !ev.metaKey && !copyPaste;
    if (ev.metaKey) {
      // Command combinations type nothing; a bound one runs its command, others go on to the window.
      var command = bindings[comboText(ev)];
      if (command && window.runCommand(command)) ev.preventDefault();
      return false;
    }
    if (copyPaste) {
      if (ev.code === 'KeyC') copy();
      else paste();
      ev.preventDefault();
      return false;
    }
    return true;
  });

  function loadBindings() {
    if (!bridge) return;
    bridge.getKeybindings(function (text) {
      try {
        bindings = JSON.parse(text) || {};
      } catch (e) {
        bindings = {};
      }
    });
  }

  // The browser's own paste (middle click, the context menu) goes the same way as ours.
  term.element.addEventListener('paste', function (ev) {
    ev.preventDefault();
    ev.stopPropagation();
    pasteText(ev.clipboardData ? ev.clipboardData.getData('text/plain') : '');
  }, true);
  // Whatever is dropped on the page never replaces it.
  ['dragover', 'drop'].forEach(function (type) {
    window.addEventListener(type, function (ev) { ev.preventDefault(); }, true);
  });

  window.setFontSize = function (px) {
    term.options.fontSize = px;
    refit();
  };
  window.setTheme = function (theme) {
    term.options.theme = theme;
    if (theme && theme.background) document.body.style.background = theme.background;
  };
  window.focusTerminal = function () { term.focus(); };

  // Base64 straight into bytes, without the string of characters atob() makes first.
  var BASE64 = new Uint8Array(128);
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach(function (c, i) {
    BASE64[c.charCodeAt(0)] = i;
  });
  function decodeBase64(text) {
    var n = text.length - (text.length % 4);
    var size = (n / 4) * 3;
    if (n && text.charCodeAt(n - 1) === 61) size -= text.charCodeAt(n - 2) === 61 ? 2 : 1;
    var bytes = new Uint8Array(size);
    var j = 0;
    for (var i = 0; i < n; i += 4) {
      var v = (BASE64[text.charCodeAt(i) & 127] << 18) | (BASE64[text.charCodeAt(i + 1) & 127] << 12) |
              (BASE64[text.charCodeAt(i + 2) & 127] << 6) | BASE64[text.charCodeAt(i + 3) & 127];
      bytes[j++] = v >> 16;
      if (j < size) bytes[j++] = (v >> 8) & 255;
      if (j < size) bytes[j++] = v & 255;
    }
    return bytes;
  }
  window.decodeBase64 = decodeBase64; // (reachable from the program, which checks it)

  // While output is still waiting to be written, the screen is drawn at most every FLOOD_DRAW_MS
  // instead of at every frame: a flood spends its time on writing rather than on drawing rows that
  // scroll away at once. Output that ends is drawn at the next frame.
  var FLOOD_DRAW_MS = 100;
  var writing = 0;
  var lastDraw = 0;
  (function paceDrawing() {
    var renderService = term._core && term._core._renderService;
    var debouncer = renderService && renderService._renderDebouncer;
    // (xterm.js's own frame scheduling: left alone when it does not look as expected)
    if (!debouncer || typeof debouncer._innerRefresh !== 'function' || typeof debouncer.refresh !== 'function')
      return;
    var draw = debouncer._innerRefresh.bind(debouncer);
    debouncer._innerRefresh = function () {
      var now = performance.now();
      if (writing > 0 && now - lastDraw < FLOOD_DRAW_MS) {
        // Rows to draw stay collected; a later frame draws them.
        debouncer._animationFrame = window.requestAnimationFrame(function () { debouncer._innerRefresh(); });
        return;
      }
      lastDraw = now;
      draw();
    };
  })();

  function writeOutput(bytes) {
    ++writing;
    term.write(bytes, function () {
      --writing;
      bridge.ack(bytes.length);
      reportModes();
    });
  }

  // One request is always open: the program answers it when output comes, and the next one goes
  // out before the answer is written, so output read meanwhile is ready for it. (XMLHttpRequest:
  // this engine's fetch() takes no scheme of the program's own.)
  var PULL_RETRY_MS = 250;
  function pull(address) {
    var request = new XMLHttpRequest();
    request.open('GET', address);
    request.responseType = 'arraybuffer';
    request.onload = function () {
      if (request.status !== 0 && request.status !== 200) {
        request.onerror();
        return;
      }
      pull(address);
      var buffer = request.response;
      if (buffer && buffer.byteLength) writeOutput(new Uint8Array(buffer));
    };
    request.onerror = function () {
      console.warn('output request failed: ' + request.status);
      setTimeout(function () { pull(address); }, PULL_RETRY_MS);
    };
    request.send();
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    // Asked before pageReady, which the program handles after it.
    bridge.outputAddress(function (address) {
      if (address) pull(address);
    });
    bridge.dataReady.connect(function (base64) { writeOutput(decodeBase64(base64)); });
    term.onData(function (data) { bridge.sendInput(data); });
    term.onResize(function (size) { bridge.setSize(size.cols, size.rows); });
    term.onBell(function () { bridge.notifyBell(); });
    term.onSelectionChange(function () {
      var text = term.getSelection();
      if (text) bridge.setSelection(text);
    });
    term.textarea.addEventListener('focus', function () {
      loadBindings();
      bridge.notifyFocus();
    });
    loadBindings();
    refit();
    new ResizeObserver(refit).observe(document.getElementById('terminal'));
    bridge.setSize(term.cols, term.rows);
    bridge.pageReady();
    // A click while the page was still starting gave the terminal the keyboard before anyone
    // listened: the program learns it now, since it holds keys back until the terminal has it.
    if (document.activeElement === term.textarea) bridge.notifyFocus();
  });
})();
