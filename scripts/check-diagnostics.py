#!/usr/bin/env python3
"""The one diagnostics channel: production code logs through categories named "ulv.<part>",
each declared with its default level, and writes no bare qDebug/qInfo/qWarning/qCritical.

Usage: check-diagnostics.py [source root]. Prints each fault as file:line: reason and exits 1
when there is one. Tests (any tests/ folder) and the fuzz targets are not production code.
"""

import os
import pathlib
import re
import sys

BARE = re.compile(r"\bq(Debug|Info|Warning|Critical)\s*\(")
CATEGORY = re.compile(r"\bQ_LOGGING_CATEGORY\s*\(\s*(\w+)\s*,\s*\"([^\"]*)\"\s*(,\s*(\w+)\s*)?\)")
LEVELS = {"QtDebugMsg", "QtInfoMsg", "QtWarningMsg", "QtCriticalMsg"}
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpptext import strip_comments  # noqa: E402

SKIPPED_DIRS = {"tests", "fuzz", "build", ".git"}


def check_text(name, text):
    faults = []
    code = strip_comments(text)
    calls = strip_comments(text, keep_strings=False)
    for m in BARE.finditer(calls):
        line = calls.count("\n", 0, m.start()) + 1
        faults.append(f"{name}:{line}: q{m.group(1)} without a category (use qC{m.group(1)}(lcX))")
    for m in CATEGORY.finditer(code):
        line = code.count("\n", 0, m.start()) + 1
        if not m.group(2).startswith("ulv."):
            faults.append(f'{name}:{line}: category "{m.group(2)}" is not named ulv.<part>')
        if m.group(4) not in LEVELS:
            faults.append(f'{name}:{line}: category "{m.group(2)}" has no default level')
    return faults


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for file in sorted(files):
            if not file.endswith((".cpp", ".h", ".cc")):
                continue
            path = pathlib.Path(folder) / file
            text = path.read_text(encoding="utf-8", errors="replace")
            faults += check_text(path.relative_to(root).as_posix(), text)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
