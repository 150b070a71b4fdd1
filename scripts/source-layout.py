#!/usr/bin/env python3
"""Checks that src/ keeps its layers: folders include each other only downward
(window and entry -> wiring -> subsystems -> contracts -> util), subsystems include each other
without a circle, and no folder holds more than 24 files.

Usage: scripts/source-layout.py [repository root] [--graph]
  --graph  also prints which folders each folder includes.
Exits 1 with one line per fault."""
import os
import re
import sys

MAX_FILES = 24
# Higher layers may include lower ones; folders of one layer may include each other when
# that forms no circle. Every folder of src/ must be listed here.
LAYERS = {
    ".": 4, "shell": 4, "gstplugin": 4,
    "app": 3, "app/commands": 3,
    "projects": 2, "agent": 2, "render": 2, "sfx": 2, "account": 2, "schemes": 2,
    "desktop": 2, "jobs": 2, "settings": 2,
    "core": 1,
    "util": 0,
}


def include_graph(src):
    files = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith((".cpp", ".hpp", ".h")):
                path = os.path.relpath(os.path.join(folder, name), src)
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    files[path] = f.read()
    edges = {}
    for path, text in files.items():
        for target in re.findall(r'#include\s+"([^"]+)"', text):
            if target not in files:
                continue  # a system or generated header
            a, b = os.path.dirname(path) or ".", os.path.dirname(target) or "."
            if a != b:
                edges.setdefault(a, set()).add(b)
    sizes = {}
    for path in files:
        folder = os.path.dirname(path) or "."
        sizes[folder] = sizes.get(folder, 0) + 1
    return edges, sizes


def reachable(edges, start):
    seen, todo = set(), [start]
    while todo:
        for nxt in edges.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges, sizes = include_graph(os.path.join(root, "src"))
    faults = []
    for folder in sorted(sizes):
        if folder not in LAYERS:
            faults.append(f"src/{folder} has no layer in scripts/source-layout.py")
        if sizes[folder] > MAX_FILES:
            faults.append(f"src/{folder} holds {sizes[folder]} files (at most {MAX_FILES})")
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a in LAYERS and b in LAYERS and LAYERS[b] > LAYERS[a]:
                faults.append(f"src/{a} includes src/{b}, a layer above it")
            if a in reachable(edges, b):
                faults.append(f"src/{a} and src/{b} include each other (directly or through others)")
    if "--graph" in sys.argv:
        for a in sorted(edges, key=lambda f: (-LAYERS.get(f, 9), f)):
            print(f"{a or '.'} -> {', '.join(sorted(edges[a]))}")
    for fault in faults:
        print(fault)
    largest = max(sizes.items(), key=lambda kv: kv[1])
    print(f"{len(sizes)} folders, {len(faults)} faults, largest src/{largest[0]} with {largest[1]} files")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
