#!/usr/bin/env python3
"""Lists the writable process-wide data of the shipped program's objects: what a reader
compares with docs/architecture.md, "Process-wide state".

Reads the data symbols of the built objects (nm kinds b, d, u) and drops what every
translation unit has (guard variables, vtables, type information, meta-objects, Qt's
version tag and logging categories), the objects of tests, benchmarks, fuzz targets, the
test support and the example plug-ins, and the objects whose declaration in the source says
`const` (QString constants are built at start, so the linker sees them as writable).

    scripts/process-state.py [BUILD_DIR]     default: build
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP_OBJECT = re.compile(r"/tests/|_tests\.dir/|^bench/|/bench/|^fuzz/|/fuzz/|/testing/|/testhost/|"
                         r"^examples/|_autogen/|/mocs_|/qrc_")
SKIP_SYMBOL = re.compile(r"guard variable|vtable for|^typeinfo|::staticMetaObject|qt_meta_|^qt_version_tag|"
                         r"\(\)::category$|^std::|^Q[A-Za-z0-9]*<|^QtPrivate::|::hooks<.*>\(\) const::none")


def tracked_headers():
    out = subprocess.run(["git", "ls-files", "*.h"], cwd=ROOT, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


TEXTS = {}


def text_of(path):
    if path not in TEXTS:
        full = os.path.join(ROOT, path)
        try:
            with open(full, encoding="utf-8", errors="replace") as f:
                TEXTS[path] = f.read()
        except OSError:
            TEXTS[path] = ""
    return TEXTS[path]


def source_of(obj):
    # platform/classlib/CMakeFiles/classlib.dir/Services.cpp.o -> platform/classlib/Services.cpp
    path = re.sub(r"CMakeFiles/[^/]+\.dir/", "", obj)
    return path[:-2] if path.endswith(".o") else path


DECLARATION_PREFIX = re.compile(r"^\s*(?:(?:static|inline|extern|thread_local|constinit|constexpr|const|volatile|mutable)\s+)*"
                                r"[A-Za-z_][\w:]*(?:<[^;{}]*>)?(?:\s*const)?[\s*&]+$")


def declared_const(symbol, source, headers):
    """Whether a declaration of the symbol's variable says const (any of them: a header's
    inline constant is defined in every object that uses it)."""
    name = re.sub(r"\(.*$", "", symbol.split("::")[-1])
    local = ")::" in symbol.replace("(anonymous namespace)::", "")
    pattern = re.compile(r"^([^\n;{}()=]*?)\b" + re.escape(name) + r"\b\s*(\[[^\]]*\])?\s*(=|\{|;|\()", re.M)
    paths = [source] if local else [source, source[:-4] + ".h"] + headers
    for path in paths:
        for m in pattern.finditer(text_of(path)):
            prefix = m.group(1)
            if not DECLARATION_PREFIX.match(prefix) or re.search(r"\breturn\b", prefix):
                continue
            if local and not re.search(r"\bstatic\b|\bthread_local\b", prefix):
                continue
            if re.search(r"\b(const|constexpr)\b", prefix):
                return True
    return False


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    headers = tracked_headers()
    found = {}
    for dirpath, _, files in os.walk(build):
        for f in files:
            if not f.endswith(".o"):
                continue
            obj = os.path.relpath(os.path.join(dirpath, f), build)
            if SKIP_OBJECT.search(obj):
                continue
            out = subprocess.run(["nm", "-C", "--defined-only", os.path.join(build, obj)], capture_output=True,
                                 text=True).stdout
            for line in out.splitlines():
                parts = line.split(" ", 2)
                if len(parts) < 3 or parts[1] not in "bBdDu":
                    continue
                symbol = parts[2]
                if SKIP_SYMBOL.search(symbol) or symbol in found:
                    continue
                source = source_of(obj)
                if declared_const(symbol, source, headers):
                    continue
                found[symbol] = source
    for symbol in sorted(found, key=lambda s: (found[s], s)):
        print(f"{found[symbol]}\t{symbol}")


if __name__ == "__main__":
    main()
