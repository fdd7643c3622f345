#!/usr/bin/env python3
"""Checks the #include lines of the tree against the layering of docs/architecture.md.

Fails (exit status 1, one line per finding) on:
  - an include of a library that lies above the including code's layer;
  - "vrec/..." included by code other than vrec, platform, tests, the test
    support library, benchmarks and fuzz targets;
  - a Linux or POSIX system header (<sys/...>, <linux/...>, <scsi/...>,
    <unistd.h>, <fcntl.h>, ...) outside platform/;
  - Qt outside the windowed front ends (tavo32/ui, kelm32/gui, their main());
  - an include written with "../";
  - "lib/..." that is not one of lib's public headers (lib/include/lib/...),
    for instance an engine-private or a test header reached by a path;
  - a quoted include without a folder that is not a file beside the includer.

Usage: check_layers.py [--root DIR] [--exceptions FILE]
The exceptions file (default scripts/layer_exceptions.txt under the root, if
it exists) lists findings that are known and scheduled to go, one
"path: #include text" a line; lines starting with '#' are comments. An exception that no
longer matches anything is itself a finding, so the list cannot go stale.
"""

import argparse
import os
import re
import sys

# Each library and the libraries it may include (the closure of its links).
LIBRARIES = {
    "vrec": set(),
    "platform": {"vrec"},
    "tesk32": {"platform"},
    "pelk32": {"tesk32", "platform"},
    "orvo32": {"pelk32", "tesk32", "platform"},
    "rudo32": {"platform"},
    "tavo32": {"orvo32", "pelk32", "tesk32", "rudo32", "platform"},
    "kelm32": {"platform"},
    "test_support": {"platform", "vrec"},
}
# The front ends see every library but the emulated recorder and test code.
PROGRAM_DEPS = {"tavo32", "orvo32", "pelk32", "tesk32", "rudo32", "kelm32", "platform"}
# Folders that are programs as a whole.
PROGRAM_FOLDERS = {"arvesta", "tools"}
# Benchmarks and fuzz targets set up emulated recorders and use test support.
HARNESS_FOLDERS = {"bench", "fuzz"}
# Program parts inside a library folder: its main() and its windows.
PROGRAM_PARTS = {
    "tavo32": ("main.cpp", "ui/"),
    "kelm32": ("main.cpp", "gui/"),
}
SKIPPED_DIRS = {".git", "docs", "scripts", "cmake"}
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")

SYSTEM_HEADER = re.compile(
    r"^(sys|linux|scsi|asm|netinet|arpa)/|^(unistd|fcntl|dirent|spawn|poll|termios|pwd|grp|dlfcn|"
    r"mntent|iconv|signal|pthread|sched|syslog|glob|fnmatch|utime|libgen)\.h$")
QT_HEADER = re.compile(r"^Q[A-Z]|^Qt[A-Za-z]*/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class Zone:
    """What a source file is: its folder's role and what it may include."""

    def __init__(self, name, deps, vrec=False, system=False, qt=False):
        self.name = name
        self.deps = set(deps)
        self.vrec = vrec
        self.system = system
        self.qt = qt


def zone_of(rel):
    parts = rel.split("/")
    top = parts[0]
    rest = "/".join(parts[1:])
    if top in SKIPPED_DIRS or top.startswith("build") or len(parts) < 2:
        return None
    if top in HARNESS_FOLDERS:
        return Zone(top, PROGRAM_DEPS | {"test_support", "vrec"}, vrec=True)
    is_test = len(parts) > 2 and "tests" in parts[1:-1]
    if top in PROGRAM_FOLDERS:
        if is_test:
            return Zone(top + " tests", PROGRAM_DEPS | {"test_support", "vrec"}, vrec=True)
        return Zone(top, PROGRAM_DEPS)
    if top not in LIBRARIES:
        return None
    deps = LIBRARIES[top] | {top}
    if any(rest == p or (p.endswith("/") and rest.startswith(p)) for p in PROGRAM_PARTS.get(top, ())):
        return Zone(top + " program", PROGRAM_DEPS, qt=True)
    if is_test:
        return Zone(top + " tests", deps | {"test_support", "vrec"}, vrec=True, system=top == "platform")
    return Zone(top, deps, vrec=top in ("vrec", "platform", "test_support"), system=top == "platform")


def findings_in(root, rel, zone):
    out = []
    folder = os.path.dirname(os.path.join(root, rel))
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.group(1), m.group(2).strip()
            text = "#include " + (f'"{name}"' if quote == '"' else f"<{name}>")
            problem = problem_of(root, folder, zone, quote, name)
            if problem:
                out.append((rel, number, text, problem))
    return out


def problem_of(root, folder, zone, quote, name):
    if "../" in name or name.startswith(".."):
        return 'written with "../"; include it by its target name'
    if quote == "<":
        if SYSTEM_HEADER.search(name) and not zone.system:
            return "Linux system header outside platform/"
        if QT_HEADER.search(name) and not zone.qt:
            return "Qt outside the windowed front ends"
        return None
    target = name.split("/", 1)[0] if "/" in name else None
    if target is None:
        if not os.path.isfile(os.path.join(folder, name)):
            return "not a file beside the includer; include it by its target name"
        return None
    if target not in LIBRARIES:
        return None  # an outside library's header
    if target == "vrec" and not zone.vrec:
        return "vrec/ is for platform, tests, test support, benchmarks and fuzz targets only"
    if target != "vrec" and target not in zone.deps:
        return f"{zone.name} may not include {target} (that goes up or across the layers)"
    if not os.path.isfile(os.path.join(root, target, "include", name)):
        return f"not a public header of {target} ({target}/include/{name})"
    return None


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIPPED_DIRS and not d.startswith("build")]
        dirnames.sort()
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, f)).replace(os.sep, "/")


def read_exceptions(path):
    entries = []
    if path and os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    rel, _, text = line.partition(":")
                    entries.append((rel.strip(), text.strip()))
    return entries


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks includes against the layers.")
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--exceptions", default=None)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    exceptions_path = args.exceptions or os.path.join(root, "scripts", "layer_exceptions.txt")
    exceptions = read_exceptions(exceptions_path)
    used = set()
    failed = 0
    checked = 0
    for rel in sources(root):
        zone = zone_of(rel)
        if zone is None:
            continue
        checked += 1
        for rel_path, number, text, problem in findings_in(root, rel, zone):
            key = (rel_path, text.replace("#include ", "").strip())
            matching = [e for e in exceptions if e[0] == key[0] and e[1].replace("#include", "").strip() == key[1]]
            if matching:
                used.add(matching[0])
                print(f"{rel_path}:{number}: {text}: {problem} (known exception)")
                continue
            failed += 1
            print(f"{rel_path}:{number}: {text}: {problem}")
    for e in exceptions:
        if e not in used:
            failed += 1
            print(f"{exceptions_path}: '{e[0]}: {e[1]}' no longer occurs; remove it from the list")
    if checked == 0:
        print(f"no sources found under {root}")
        return 1
    print(f"checked {checked} files: {failed} finding(s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
