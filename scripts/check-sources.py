#!/usr/bin/env python3
"""Every source file of the tree is named by a CMakeLists.txt, and none globs for sources.

Targets list their sources, so a file added without its line in CMakeLists.txt would
silently not be built (a test never run, a class never linked). This check names it.

    scripts/check-sources.py [ROOT]

A file counts as listed when a CMakeLists.txt names it by its path relative to that
file's folder, or from ${PROJECT_SOURCE_DIR} / ${CMAKE_CURRENT_SOURCE_DIR}; a fuzz target
`ulv_fuzz_target(<name> ...)` names fuzz/<name>_fuzz.cpp.
"""

import os
import re
import sys

SOURCE_EXTS = ('.cpp', '.c', '.cc', '.h', '.qrc')
# Folders without code of any target: build trees, documents, the demo project, test data.
SKIP_DIRS = {'.git', 'docs', 'scripts', 'cmake'}
SKIP_PARTS = ('/tests/data/', '/regression/', '/examples/demo/')

GLOB_CALL = re.compile(r'file\s*\(\s*GLOB(?:_RECURSE)?\b([^)]*)\)', re.S)
TOKEN = re.compile(r'[^\s()"]+')
FUZZ_TARGET = re.compile(r'ulv_fuzz_target\s*\(\s*(\w+)')


def is_build_dir(root, path):
    return os.path.exists(os.path.join(path, 'CMakeCache.txt')) or os.path.basename(path).startswith('build')


def cmake_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not is_build_dir(root, os.path.join(dirpath, d))]
        if 'CMakeLists.txt' in filenames:
            yield os.path.join(dirpath, 'CMakeLists.txt')


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not is_build_dir(root, os.path.join(dirpath, d))]
        rel_dir = '/' + os.path.relpath(dirpath, root).replace(os.sep, '/') + '/'
        if any(part in rel_dir for part in SKIP_PARTS):
            continue
        for name in filenames:
            if name.endswith(SOURCE_EXTS):
                yield os.path.normpath(os.path.join(dirpath, name))


def strip_comments(text):
    return '\n'.join(line.split('#', 1)[0] if not line.lstrip().startswith('#') else '' for line in text.splitlines())


def check(root):
    root = os.path.abspath(root)
    listed = set()
    problems = []
    for cmake in cmake_files(root):
        folder = os.path.dirname(cmake)
        text = strip_comments(open(cmake, encoding='utf-8').read())
        for match in GLOB_CALL.finditer(text):
            if any(ext in match.group(1) for ext in ('*.cpp', '*.c', '*.cc', '*.h', '*.qrc', '*.c*', '/*)', '/* ')):
                problems.append('%s: globs for sources (list them): file(GLOB%s)' %
                                (os.path.relpath(cmake, root), match.group(1).strip()[:60]))
        for match in FUZZ_TARGET.finditer(text):
            listed.add(os.path.join(folder, match.group(1) + '_fuzz.cpp'))
        for token in TOKEN.findall(text):
            if not token.endswith(SOURCE_EXTS):
                continue
            token = token.replace('${PROJECT_SOURCE_DIR}', root).replace('${CMAKE_SOURCE_DIR}', root)
            token = token.replace('${CMAKE_CURRENT_SOURCE_DIR}', folder)
            if '$' in token:
                continue
            listed.add(os.path.normpath(token if os.path.isabs(token) else os.path.join(folder, token)))
    for path in sorted(source_files(root)):
        if path not in listed:
            problems.append('%s: not listed by any CMakeLists.txt' % os.path.relpath(path, root))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    problems = check(root)
    for p in problems:
        print('check-sources: ' + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
