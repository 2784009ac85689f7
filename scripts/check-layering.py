#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder above it in the layering.

The folders, lowest first; a folder may include headers of its own folder and of folders on a
lower layer, never of one on its own layer or above:

  0  app/base             configuration, models, saved state, themes, docking
  1  device               Android device and web tools
  1  terminal/agent_cli   the agent CLIs without widgets: locators, environments, status readers
  1  remote/base          the relay's settings, addresses and tokens, without a relay session
  2  terminal             terminals, git, todos, usage
  3  chat                 chat with the agent CLIs
  4  agents, files        agent flows; files, SSH and project tools
  5  remote               remote access from a phone
  6  app/shell, app/main.cpp   the window and everything that ties the subsystems together
  7  app/web_engine       the web engine module, opened on first use: nothing includes it

tests/ and bench/ may include anything. Quoted includes are resolved against the including
file's own folder first, then against the top of the tree; angle-bracket includes are system
headers and not looked at.

Usage: check-layering.py [ROOT]      (ROOT: the top of the tree; default: this script's parent)
       check-layering.py --self-test  (checks the checker on a small tree of its own)
"""

import os
import re
import sys
import tempfile

# (path prefix, name, layer); the longest matching prefix names a file's folder.
FOLDERS = [
    ("app/base/", "app/base", 0),
    ("device/", "device", 1),
    ("terminal/agent_cli/", "terminal/agent_cli", 1),
    ("remote/base/", "remote/base", 1),
    ("terminal/", "terminal", 2),
    ("chat/", "chat", 3),
    ("agents/", "agents", 4),
    ("files/", "files", 4),
    ("remote/", "remote", 5),
    ("app/shell/", "app/shell", 6),
    ("app/main.cpp", "app/shell", 6),
    ("app/web_engine/", "app/web_engine", 7),
]
SCANNED = ("app", "device", "terminal", "chat", "agents", "files", "remote")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """(name, layer) of the folder a repository-relative path belongs to, or None."""
    best = None
    for prefix, name, layer in FOLDERS:
        if (path == prefix or path.startswith(prefix)) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name, layer)
    return None if best is None else (best[1], best[2])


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
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def violations(root):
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
                other = folder_of(target) if target else None
                if other is None or other[0] == own[0] or other[1] < own[1]:
                    continue
                where = "above it" if other[1] > own[1] else "on its own layer"
                found.append(f"{path}:{number}: includes {target}: {other[0]} is {where} "
                             f"({own[0]} is layer {own[1]}, {other[0]} layer {other[1]})")
    return found


def self_test():
    files = {
        "app/base/config.h": "#pragma once\n",
        "app/base/config.cpp": '#include "config.h"\n#include "app/shell/main_window.h"\n',
        "app/shell/main_window.h": '#include "chat/chat_panel.h"\n#include "app/base/config.h"\n',
        "app/main.cpp": '#include "app/shell/main_window.h"\n',
        "device/web_device.h": '#include "terminal/agent_cli/cli_locator.h"\n',
        "terminal/agent_cli/cli_locator.h": '#include "../shell_env.h"\n#include <QString>\n',
        "terminal/shell_env.h": '#include "agent_cli/cli_locator.h"\n#include "device/web_device.h"\n',
        "chat/chat_panel.h": '#include "terminal/shell_env.h"\n#include "chat_panel.moc"\n',
        "files/project_panel.h": '#include "agents/agents_panel.h"\n',
        "agents/agents_panel.h": '#include "chat/chat_panel.h"\n',
        "remote/remote.h": '#include "agents/agents_panel.h"\n',
    }
    expected = [
        "app/base/config.cpp:2: includes app/shell/main_window.h",
        "device/web_device.h:1: includes terminal/agent_cli/cli_locator.h",
        "files/project_panel.h:1: includes agents/agents_panel.h",
        "terminal/agent_cli/cli_locator.h:1: includes terminal/shell_env.h",
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        got = [v.split(": ", 2)[0] + ": " + v.split(": ", 2)[1] for v in violations(root)]
    got.sort()
    if got != expected:
        print("self-test failed:\n  expected " + "\n           ".join(expected) +
              "\n  got      " + "\n           ".join(got), file=sys.stderr)
        return 1
    print(f"self-test: the {len(expected)} planted back-edges were found, nothing else")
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
