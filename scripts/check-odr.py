#!/usr/bin/env python3
"""Fails when two headers define a record of the same name in the same namespace.

The linker merges such records' inline functions and template instances as if they were one
type, which corrupts memory in whichever user gets the other's layout.
"""
import re
import sys
from pathlib import Path

FOLDERS = ["base", "device", "agent_cli", "terminal", "chat", "agents", "project_tools", "files", "remote", "shell", "web_engine"]
RECORD = re.compile(r"^(?:struct|class) ([A-Za-z_]\w*)(?: final)?\s*(?::[^;{]*)?\{", re.M)
SCOPE = re.compile(r"^(?:inline )?namespace ([\w:]*)\s*\{|^\}\s*//\s*namespace", re.M)


def records(path: Path):
    text = path.read_text(errors="replace")
    stack = []
    events = sorted([(m.start(), "ns", m) for m in SCOPE.finditer(text)] +
                    [(m.start(), "rec", m) for m in RECORD.finditer(text)], key=lambda e: e[0])
    for _, kind, m in events:
        if kind == "ns":
            if m.group(0).startswith("}"):
                if stack:
                    stack.pop()
            else:
                inline = m.group(0).startswith("inline")
                stack.append(("+" if inline else "") + (m.group(1) or "<anon>"))
        elif "<anon>" not in stack:
            yield "::".join(stack), m.group(1)


def main(root: Path) -> int:
    seen = {}
    clashes = []
    for folder in FOLDERS:
        for header in sorted((root / folder).rglob("*.h")):
            for scope, name in records(header):
                key = (scope, name)
                where = header.relative_to(root)
                if key in seen and seen[key] != where:
                    clashes.append(f"{scope}::{name}: {seen[key]} and {where}")
                seen.setdefault(key, where)
    for c in clashes:
        print("two records share a name:", c)
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
