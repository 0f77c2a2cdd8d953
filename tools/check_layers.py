#!/usr/bin/env python3
"""Checks that the folders of src/ form layers: a file includes headers of
its own folder and of folders below it, never of one above. The order is
the one README.md draws, from the bottom up. Exits 1 and names every
include that reaches upward or into a folder that is not a layer."""
import os
import re
import sys

# From the bottom up.
LAYERS = [
    "core",
    "platform",
    "format",
    "inflate",
    "console",
    "input",
    "output",
    "archive",
    "paths",
    "extract",
    "driver",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            faults.append(f"src/{folder}/ is no layer of tools/check_layers.py")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if target not in rank:
                    faults.append(f"src/{folder}/{name} includes {target}/, which is no layer")
                elif rank[target] > rank[folder]:
                    faults.append(f"src/{folder}/{name} reaches up into {target}/")
    for fault in faults:
        print(f"layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("layers: " + " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
