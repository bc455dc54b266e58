#!/usr/bin/env python3
"""Lists the writable process-wide data of the shipped program's objects: the list that
docs/architecture.md, "Process-wide state", must match.

Reads the data symbols of the built objects (nm kinds b, d, u) and drops what every
translation unit has (guard variables, vtables, type information, meta-objects, Qt's
version tag and logging categories), the objects of tests, benchmarks, fuzz targets, the
test support and the example plug-ins, and the objects that are themselves const in their
declaration: `const T x`, `T *const x[]`, `static const struct {...} x[]`, constexpr ones
and references to const (the linker sees a table of pointers or a QString constant as writable, as
both are filled in when the library is loaded). `const char *x[]` stays: its pointers can
be changed.

    scripts/process-state.py [BUILD_DIR]            the list, one "file<TAB>symbol" a line
    scripts/process-state.py --check [BUILD_DIR]    compares it with the page's table: every
        file of the list must be in the table's first column, and every file the table
        names must hold some state (when its object is built); a variable of the house's
        process-wide names (`g_x`, `t_x`) must be named in its file's row, and every such
        name a row gives must be a variable of its files; exit code 1 otherwise.

BUILD_DIR defaults to build.
"""
import fnmatch
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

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
                                r"(?:struct|[A-Za-z_][\w:]*(?:<[^;{}]*>)?)(?:\s*const)?(?:[\s*&]+const\b)*[\s*&]+$")


def object_is_const(prefix):
    """Whether the object a declaration's text before its name declares is itself const:
    constexpr, a reference, const after the last pointer, or const among the specifiers of
    a non-pointer."""
    if re.search(r"\bconstexpr\b", prefix):
        return True
    # Template arguments say nothing of the object's own qualifier.
    while True:
        bare = re.sub(r"<[^<>]*>", "", prefix)
        if bare == prefix:
            break
        prefix = bare
    marks = re.findall(r"[*&]", prefix)
    if marks and marks[-1] == "&":
        # A reference is never changed; what it refers to is state unless that is const.
        return bool(re.search(r"\bconst\b", prefix.split("&")[0]))
    tail = prefix.split("*")[-1]
    return bool(re.search(r"\bconst\b", tail))


ATTRIBUTE = re.compile(r"__attribute__\s*\(\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)\)\s*|\[\[[^\[\]]*\]\]\s*")


def declaration_prefixes(text, name):
    """The text before the name of each declaration of the variable in the source text, its
    attributes left out; for `struct {...} name[]`, the text before the struct's brace."""
    text = ATTRIBUTE.sub("", text)
    for m in re.finditer(r"^([^\n;{}()=]*?)\b" + re.escape(name) + r"\b\s*(\[[^\]]*\])?\s*(=|\{|;|\()", text, re.M):
        yield m.group(1)
    for m in re.finditer(r"\}\s*" + re.escape(name) + r"\s*(\[[^\]]*\])?\s*(=|\{|;)", text):
        depth, i = 0, m.start()
        while i >= 0:
            depth += {"}": 1, "{": -1}.get(text[i], 0)
            if depth == 0:
                break
            i -= 1
        if i > 0:
            yield text[text.rfind("\n", 0, i) + 1:i]


def declared_const(symbol, source, headers):
    """Whether a declaration of the symbol's variable makes it const (any of them: a header's
    inline constant is defined in every object that uses it)."""
    name = re.sub(r"\(.*$", "", symbol.split("::")[-1])
    local = ")::" in symbol.replace("(anonymous namespace)::", "")
    paths = [source] if local else [source, source[:-4] + ".h"] + headers
    for path in paths:
        for prefix in declaration_prefixes(text_of(path), name):
            if not DECLARATION_PREFIX.match(prefix) or re.search(r"\breturn\b", prefix):
                continue
            if local and not re.search(r"\bstatic\b|\bthread_local\b", prefix):
                continue
            if object_is_const(prefix):
                return True
    return False


def symbols_of(build, obj):
    run = subprocess.run(["nm", "-C", "--defined-only", os.path.join(build, obj)], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"process-state: nm could not read {obj}: {run.stderr.strip()}")
    found = []
    for line in run.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "bBdDu" and not SKIP_SYMBOL.search(parts[2]):
            found.append(parts[2])
    return found


def process_state(build):
    """({symbol: source} of the writable process-wide data, the set of sources with an object)."""
    headers = tracked_headers()
    objects = []
    for dirpath, _, files in os.walk(build):
        for f in files:
            if f.endswith(".o"):
                obj = os.path.relpath(os.path.join(dirpath, f), build)
                # An object whose source is gone is left over from another tree's build.
                if not SKIP_OBJECT.search(obj) and os.path.isfile(os.path.join(ROOT, source_of(obj))):
                    objects.append(obj)
    objects.sort()
    # A list of nothing would pass every comparison: a folder without the program's objects
    # (not built, or not a build folder) is no measure of it.
    if not objects:
        raise SystemExit(f"process-state: no object of the shipped program in {build}: build it first, or name "
                         "its build folder")
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        symbols = list(pool.map(lambda obj: symbols_of(build, obj), objects))
    found = {}
    for obj, names in zip(objects, symbols):
        source = source_of(obj)
        for symbol in names:
            if symbol not in found and not declared_const(symbol, source, headers):
                found[symbol] = source
    return found, {source_of(obj) for obj in objects}


# The house's names of process-wide (g_) and per-thread (t_) variables: such a name in the
# table must be a variable of its row's files, and such a variable must be named in its row.
HOUSE_NAME = re.compile(r"^[gt]_\w+$")


def table_rows(page):
    """The rows of the page's "Process-wide state" table: (the file patterns of the first
    column, the house names given in the first two). A bare file name is in the folder of the
    path before it in the same cell."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    start = text.find("## Process-wide state")
    if start < 0:
        return []
    section = text[start:]
    end = section.find("\n## ", 3)
    section = section[:end] if end > 0 else section
    rows = []
    for line in section.splitlines():
        cells = line.split("|")
        if len(cells) < 4 or not line.startswith("|") or set(cells[1].strip()) <= set("-") or cells[1].strip() == "Where":
            continue
        folder = ""
        patterns = []
        for name in re.findall(r"`([^`]+)`", cells[1]):
            if "/" in name:
                folder = name.rsplit("/", 1)[0]
                patterns.append(name)
            elif folder and re.match(r"^[\w.*]+\.(cpp|h)$", name):
                patterns.append(folder + "/" + name)
        names = {n for n in re.findall(r"`([^`]+)`", cells[1] + cells[2]) if HOUSE_NAME.match(n)}
        rows.append((patterns, names))
    return rows


def table_paths(page):
    """The file patterns of the first column of the page's "Process-wide state" table."""
    return [p for patterns, _ in table_rows(page) for p in patterns]


def bare_name(symbol):
    """The variable's own name: `ns::(anonymous namespace)::g_x` and `f()::t_x` give g_x, t_x."""
    return re.sub(r"\[.*$", "", symbol.rsplit("::", 1)[-1]).strip()


def check(found, built, page):
    """The differences between the list and the page's table, one line each."""
    patterns = table_paths(page)
    problems = []
    by_file = {}
    for symbol, source in found.items():
        by_file.setdefault(source, []).append(symbol)
    for source in sorted(by_file):
        if not any(fnmatch.fnmatchcase(source, p) for p in patterns):
            problems.append(f"{source}: process-wide state the table of {os.path.basename(page)} does not list: "
                            + ", ".join(sorted(by_file[source])))
    for p in patterns:
        if any(fnmatch.fnmatchcase(b, p) for b in built) and not any(fnmatch.fnmatchcase(s, p) for s in by_file):
            problems.append(f"{p}: listed in the table of {os.path.basename(page)}, but holds no process-wide state")
    rows = table_rows(page)

    def matches(source, row_patterns):
        return any(fnmatch.fnmatchcase(source, p) for p in row_patterns)

    for source in sorted(by_file):
        own = [names for row_patterns, names in rows if matches(source, row_patterns)]
        if not own:
            continue
        named = set().union(*own)
        unnamed = sorted({bare_name(s) for s in by_file[source]} - named)
        unnamed = [n for n in unnamed if HOUSE_NAME.match(n)]
        if unnamed:
            problems.append(f"{source}: its row of the table of {os.path.basename(page)} does not name "
                            + ", ".join(unnamed))
    for row_patterns, names in rows:
        if not any(matches(b, row_patterns) for b in built):
            continue
        present = {bare_name(s) for source, symbols in by_file.items() if matches(source, row_patterns)
                   for s in symbols}
        for name in sorted(names - present):
            problems.append(f"{', '.join(row_patterns)}: the table of {os.path.basename(page)} names {name}, "
                            "which its files do not hold")
    return problems


def main():
    args = sys.argv[1:]
    checking = "--check" in args
    args = [a for a in args if a != "--check"]
    build = args[0] if args else os.path.join(ROOT, "build")
    found, built = process_state(build)
    if checking:
        problems = check(found, built, os.path.join(ROOT, "docs", "architecture.md"))
        for line in problems:
            print(line)
        return 1 if problems else 0
    for symbol in sorted(found, key=lambda s: (found[s], s)):
        print(f"{found[symbol]}\t{symbol}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
