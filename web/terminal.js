// The terminal page: one xterm.js terminal joined to the program through the web channel object
// "bridge". Output arrives as bridge.dataReady (base64 of the shell's bytes) and is acknowledged
// once written, so the program can hold the shell back while the page is behind; keys, pastes and
// the terminal's own answers go back through bridge.sendInput.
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

  // Text put at the prompt without running it: bracketed when the program asked (with any end
  // bracket inside removed), otherwise on one line.
  function pasteText(text) {
    if (!text) return;
    term.scrollToBottom();
    if (term.modes.bracketedPasteMode) {
      while (text.indexOf('\x1b[201~') >= 0) text = text.split('\x1b[201~').join('');
      term.paste(text);
      return;
    }
    var kept = [];
    text.split(/\r\n|\r|\n/).forEach(function (line) {
      line = line.replace(/[\x00-\x1f\x7f]/g, ' ');
      if (line.trim() !== '') kept.push(line);
    });
    if (kept.length) term.paste(kept.join(' '));
  }
  window.pasteText = pasteText;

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

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.dataReady.connect(function (base64) {
      var raw = atob(base64);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      term.write(bytes, function () {
        bridge.ack(bytes.length);
        reportModes();
      });
    });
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
  });
})();
