#!/usr/bin/env python3
"""A shared library exports exactly the functions its API header marks for export.

    scripts/check-exports.py LIBRARY HEADER MACRO

The names are the functions declared with MACRO in HEADER; the library's exports are its
defined dynamic symbols (nm -D --defined-only), less the linker's own markers. Every name
missing and every symbol too many is reported.
"""

import re
import subprocess
import sys

# Defined by the linker in every shared object, not by our code.
LINKER_SYMBOLS = {'_init', '_fini', '_edata', '_end', '__bss_start'}


def declared(header, macro):
    text = open(header, encoding='utf-8').read()
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'(?m)^\s*#.*$', '', text)
    names = set()
    for match in re.finditer(re.escape(macro) + r'\s+[^;{(]*?\b(\w+)\s*\(', text):
        names.add(match.group(1))
    return names


def exported(library):
    out = subprocess.run(['nm', '-D', '--defined-only', library], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split('@')[0])
    return names - LINKER_SYMBOLS


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    library, header, macro = sys.argv[1:]
    want = declared(header, macro)
    have = exported(library)
    if not want:
        print('check-exports: no function marked %s in %s' % (macro, header), file=sys.stderr)
        return 1
    for name in sorted(want - have):
        print('check-exports: %s does not export %s' % (library, name), file=sys.stderr)
    extra = sorted(have - want)
    for name in extra[:40]:
        print('check-exports: %s exports %s, which is not its face' % (library, name), file=sys.stderr)
    if len(extra) > 40:
        print('check-exports: ... and %d more' % (len(extra) - 40), file=sys.stderr)
    print('%s: %d exports, %d declared' % (library, len(have), len(want)))
    return 0 if want == have else 1


if __name__ == '__main__':
    sys.exit(main())
