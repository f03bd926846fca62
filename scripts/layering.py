#!/usr/bin/env python3
"""Keeps the layers of src/ apart: reads the #include lines of every C++ file under src/ and
fails, naming file, line and edge, on an include of a folder that the including folder may
not use, on a Qt header where no Qt belongs, and on a file it cannot place in a layer.

Usage: scripts/layering.py SRC_DIR [--qt-free FILE...]

The --qt-free files (the sources of the plain C++ link library) and every header of ours they
reach must include no Qt header either."""
import argparse
import os
import re
import sys
from dataclasses import dataclass

# Which other folders of src/ each folder may include; a folder may always include itself.
ALLOWED = {
    "model": set(),
    "support": {"device", "model"},
    "link": {"model"},
    "device": {"link", "model"},
    "sim": {"link", "model"},
    "session": {"model"},
    "download": {"model"},
    "app": {"device", "link", "model", "session", "support", "download"},
    "cli": {"device", "link", "model", "session", "support", "download", "sim"},
}
# Folders whose own files include no Qt header.
QT_FREE_FOLDERS = {"model", "session", "device"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


@dataclass(frozen=True)
class Violation:
    path: str
    line: int
    text: str

    def __str__(self):
        return f"{self.path}:{self.line}: {self.text}"


def is_qt_header(name):
    # <QString>, <QtCore/QString>, <qglobal.h>: no standard or system header begins with q.
    return name[:1] in ("Q", "q")


def folder_of(src, path):
    """The layer of a file under src/, or None for a file outside every folder of src/."""
    rel = os.path.relpath(path, src)
    parts = rel.split(os.sep)
    if len(parts) < 2 or parts[0] == os.pardir:
        return None
    return parts[0]


def includes_of(path):
    """(line number, '"' or '<', included name) for every #include of a file."""
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def resolve(src, including, name):
    """Where a quoted include of ours lands: next to the including file when it is there,
    else under src/ (the spelling "model/X.h"). None when it names no file of src/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(beside):
        return beside
    rooted = os.path.normpath(os.path.join(src, name))
    return rooted if os.path.isfile(rooted) else None


def included_folder(src, including, quote, name):
    """The folder of src/ an include reaches, or None when it is not one of ours."""
    if quote == '"':
        target = resolve(src, including, name)
        if target is not None:
            return folder_of(src, target)
    # A name of ours spelled with angle brackets, or one whose file is missing, still counts
    # by its first folder; a path that climbs out of src/ is judged by where it lands.
    first = os.path.normpath(name).split(os.sep)[0]
    if first == os.pardir:
        landed = os.path.normpath(os.path.join(os.path.dirname(including), name))
        return folder_of(src, landed) or "outside src"
    return first if first in ALLOWED else None


def source_files(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(root, name)


def check_edges(src, path):
    shown = os.path.relpath(path, os.path.dirname(src))
    folder = folder_of(src, path)
    if folder not in ALLOWED:
        what = f"folder {folder} has no layering rule" if folder else "lies outside the layers"
        yield Violation(shown, 0, what)
        return
    for number, quote, name in includes_of(path):
        if quote == "<" and is_qt_header(name):
            if folder in QT_FREE_FOLDERS:
                yield Violation(shown, number, f"{folder} includes the Qt header <{name}>")
            continue
        target = included_folder(src, path, quote, name)
        if target is None or target == folder:
            continue
        if target not in ALLOWED.get(folder, set()):
            yield Violation(shown, number, f"{folder} -> {target} (\"{name}\") is not allowed")


def check_qt_free(src, sources):
    """Qt headers included by the given files or by any header of ours they reach."""
    seen = set()
    pending = [os.path.normpath(os.path.abspath(source)) for source in sources]
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        if not os.path.isfile(path):
            yield Violation(path, 0, "listed as free of Qt but missing")
            continue
        shown = os.path.relpath(path, os.path.dirname(src))
        for number, quote, name in includes_of(path):
            if quote == "<" and is_qt_header(name):
                yield Violation(shown, number, f"Qt header <{name}> in the Qt-free link library")
            elif quote == '"':
                target = resolve(src, path, name)
                if target is not None:
                    pending.append(target)


def check(src, qt_free=()):
    """Every violation under src/; raises when there is nothing to check."""
    src = os.path.normpath(os.path.abspath(src))
    files = list(source_files(src))
    if not files:
        raise FileNotFoundError(f"no C++ files under {src}")
    violations = []
    for path in files:
        violations.extend(check_edges(src, path))
    violations.extend(check_qt_free(src, qt_free))
    return violations, len(files)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("src")
    parser.add_argument("--qt-free", nargs="*", default=[])
    args = parser.parse_args(argv)
    violations, checked = check(args.src, args.qt_free)
    for violation in violations:
        print(violation)
    if violations:
        print(f"layering: {len(violations)} violation(s) in {checked} files", file=sys.stderr)
        return 1
    print(f"layering: {checked} files keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
