#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder it may not depend on.

The top-level folders are the layers, lowest first. Each folder names the folders it builds on
(the same as the libraries its CMake target links); it may include headers of its own folder and
of every folder it builds on, directly or through another, and of no other:

  base                  configuration, models, saved state, themes, docking, the relay's settings, todos
  device                Android device and web tools
  agent_cli             the agent CLIs without widgets: locators, environments, status readers
  terminal              terminals, git, the todo board, usage
  terminal/web_terminal the xterm.js renderer, built into the web engine module only
  chat                  chat with the agent CLIs
  agents                agent flows and the agent library
  project_tools         project properties, stack detectors, templates, the profiler
  files                 the workbench, the code editor, SSH and SFTP
  remote                remote access from a phone
  remote/rtc            the phones' WebRTC on GStreamer, built into the WebRTC module only
  shell, main.cpp       the window and everything that ties the subsystems together
  web_engine            the web engine module, opened on first use: nothing outside it includes it
  tests/support         shared test support: only what its library links (base)

tests/<folder>/, bench/ and fuzz/ may include anything. Quoted includes
are resolved against the including file's own folder first, then against the top of the tree;
angle-bracket includes are system headers and not looked at.

Usage: check-layering.py [ROOT]      (ROOT: the top of the tree; default: this script's parent)
       check-layering.py --self-test  (checks the checker on a small tree of its own)
"""

import os
import re
import sys
import tempfile

# (path prefix, folder name, the folders it builds on); the longest matching prefix names a
# file's folder. Keep this the same as the DEPS of each folder's CMakeLists.txt.
FOLDERS = [
    ("base/", "base", []),
    ("device/", "device", ["base"]),
    ("agent_cli/", "agent_cli", ["base"]),
    ("terminal/", "terminal", ["agent_cli"]),
    ("terminal/web_terminal/", "terminal/web_terminal", ["terminal"]),
    ("chat/", "chat", ["agent_cli"]),
    ("agents/", "agents", ["chat"]),
    ("project_tools/", "project_tools", ["base"]),
    ("files/", "files", ["base"]),
    ("remote/", "remote", ["terminal", "chat", "agents", "device"]),
    ("remote/rtc/", "remote/rtc", ["remote"]),
    ("shell/", "shell", ["terminal", "chat", "agents", "project_tools", "files", "device", "remote"]),
    ("main.cpp", "shell", ["terminal", "chat", "agents", "project_tools", "files", "device", "remote"]),
    ("web_engine/", "web_engine", ["terminal/web_terminal", "device"]),
    ("tests/support/", "tests/support", ["base"]),
]
SCANNED = ("base", "device", "agent_cli", "terminal", "chat", "agents", "project_tools", "files", "remote",
           "shell", "main.cpp", "web_engine", "tests/support")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def reachable(folders=FOLDERS):
    """Folder name -> the set of folder names it may include (itself and all it builds on)."""
    direct = {}
    for _, name, deps in folders:
        direct.setdefault(name, set()).update(deps)
    closed = {}

    def walk(name, trail=()):
        if name in closed:
            return closed[name]
        if name in trail:
            raise ValueError("the folder table has a cycle: " + " -> ".join(trail + (name,)))
        got = {name}
        for dep in direct.get(name, ()):
            got |= walk(dep, trail + (name,))
        closed[name] = got
        return got

    for name in direct:
        walk(name)
    return closed


def folder_of(path, folders=FOLDERS):
    """The name of the folder a repository-relative path belongs to, or None (tests, bench…)."""
    best = None
    for prefix, name, _ in folders:
        if (path == prefix or path.startswith(prefix)) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name)
    return None if best is None else best[1]


def resolve(root, including, target):
    """The repository-relative path a quoted include names, or None when it is not in the tree."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if not local.startswith("..") and os.path.isfile(os.path.join(root, local)):
        return local.replace(os.sep, "/")
    top = os.path.normpath(target)
    if not top.startswith("..") and os.path.isfile(os.path.join(root, top)):
        return top.replace(os.sep, "/")
    return None


def sources(root):
    for top in SCANNED:
        start = os.path.join(root, top)
        if os.path.isfile(start):
            yield top
            continue
        for dirpath, dirnames, filenames in os.walk(start):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def violations(root):
    allowed = reachable()
    found = []
    for path in sources(root):
        own = folder_of(path)
        if own is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target is None:
                    continue
                other = folder_of(target)
                if other is None and target.startswith("tests/"):
                    other = "tests"
                if other is None or other in allowed[own]:
                    continue
                found.append(f"{path}:{number}: includes {target}: {own} does not build on {other} "
                             f"({own} builds on {', '.join(sorted(allowed[own] - {own})) or 'nothing'})")
    return found


def self_test():
    files = {
        "base/config.h": "#pragma once\n",
        "base/config.cpp": '#include "config.h"\n#include "shell/main_window.h"\n',
        "shell/main_window.h": '#include "chat/chat_panel.h"\n#include "base/config.h"\n',
        "main.cpp": '#include "shell/main_window.h"\n',
        "device/web_device.h": '#include "agent_cli/cli_locator.h"\n',
        "agent_cli/cli_locator.h": '#include "../terminal/shell_env.h"\n#include <QString>\n',
        "terminal/shell_env.h": '#include "agent_cli/cli_locator.h"\n#include "device/web_device.h"\n',
        "terminal/web_terminal/web_page.h": '#include "terminal/shell_env.h"\n#include "chat/chat_panel.h"\n',
        "chat/chat_panel.h": '#include "terminal/shell_env.h"\n#include "chat_panel.moc"\n',
        "files/project_panel.h": '#include "agents/agents_panel.h"\n#include "project_tools/profiler.h"\n'
                                 '#include "terminal/shell_env.h"\n',
        "project_tools/profiler.h": '#include "files/workbench.h"\n',
        "files/workbench.h": '#include "base/config.h"\n',
        "agents/agents_panel.h": '#include "chat/chat_panel.h"\n#include "agent_cli/cli_locator.h"\n',
        "remote/remote.h": '#include "agents/agents_panel.h"\n#include "shell/main_window.h"\n',
        "web_engine/module.cpp": '#include "terminal/web_terminal/web_page.h"\n#include "chat/chat_panel.h"\n',
        "tests/support/sandbox.h": '#include "base/config.h"\n#include "chat/chat_panel.h"\n',
        "tests/chat/tst_chat.cpp": '#include "shell/main_window.h"\n#include "tests/support/sandbox.h"\n',
    }
    expected = [
        "agent_cli/cli_locator.h:1: includes terminal/shell_env.h",
        "base/config.cpp:2: includes shell/main_window.h",
        "chat/chat_panel.h:1: includes terminal/shell_env.h",
        "device/web_device.h:1: includes agent_cli/cli_locator.h",
        "files/project_panel.h:1: includes agents/agents_panel.h",
        "files/project_panel.h:2: includes project_tools/profiler.h",
        "files/project_panel.h:3: includes terminal/shell_env.h",
        "project_tools/profiler.h:1: includes files/workbench.h",
        "remote/remote.h:2: includes shell/main_window.h",
        "terminal/shell_env.h:2: includes device/web_device.h",
        "terminal/web_terminal/web_page.h:2: includes chat/chat_panel.h",
        "tests/support/sandbox.h:2: includes chat/chat_panel.h",
        "web_engine/module.cpp:2: includes chat/chat_panel.h",
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        got = sorted(v.split(": ", 2)[0] + ": " + v.split(": ", 2)[1] for v in violations(root))
    if got != expected:
        print("self-test failed:\n  expected " + "\n           ".join(expected) +
              "\n  got      " + "\n           ".join(got), file=sys.stderr)
        return 1
    try:
        reachable([("a/", "a", ["b"]), ("b/", "b", ["a"])])
        print("self-test failed: a cycle in the folder table was not refused", file=sys.stderr)
        return 1
    except ValueError:
        pass
    print(f"self-test: the {len(expected)} planted includes were found, nothing else; a cycle is refused")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = violations(root)
    for v in found:
        print(v, file=sys.stderr)
    if found:
        print(f"{len(found)} include(s) against the layering; see the table in {os.path.basename(argv[0])}",
              file=sys.stderr)
        return 1
    print(f"layering: {sum(1 for _ in sources(root))} files, no include against the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
