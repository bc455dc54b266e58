#!/usr/bin/env python3
"""Fails when a file includes what its layer may not use, with includes resolved as the
compiler resolves them.

Every translation unit of the build (compile_commands.json) is run through the
preprocessor with its own flags and -H, which prints the tree of headers it really opens:
quoted, angle-bracket, relative and bare names found through an include folder all end up
as real paths, and every header is seen with the file that opened it. Each include of the
tree is then judged by where the including and the included file lie.

Layers, lowest first: platform, components, opccore, shell, model, journals, editor,
designer, program. A file may include its own layer and those below. The binding designer
is a library loaded by the program: it may include opccore, components and platform only.
Inside a layer:
- platform: the class library is the lowest part; it includes no other platform folder;
- components: the common components (basic) lie below the SVG panel (svgpanel) and the
  schematic panel (schematic), which do not include each other;
- opccore: model, client, live, ui, in that order; the binding model opens no widget
  header, directly or through another header;
- model: the station model lies below its windows (model/ui).
Between libraries of one folder: the Qt Core half of the class library (classlibcore) lies
below its widget half (classlib), each file judged by the library whose sources list it.
No file of the shipped program opens code that is not shipped: the test support
(platform/testing), a module's tests/ (its fixtures and helpers), the test host, a benchmark
(bench), a fuzz target (fuzz) or an example (examples), directly or through another header.
A translation unit of a target that does not link Qt Widgets opens no widget header.
Tests, benchmarks, fuzz targets, examples and the test host may include anything below them.

The targets themselves, as CMake's file API describes them (codemodel-v2 in the build
folder): a target that builds any shipped source is part of the shipped program; it lists
no test or example source, links no target that is not shipped, and links no target of a
higher layer or part than its own folder's (the binding designer: opccore and below). The
targets that are Qt Core only (the class library's core, the binding model, the station
model) neither compile against nor link Qt Gui or Qt Widgets.

Beside the preprocessed tree, every source file's own #include lines are read as written,
inside #if, #ifdef and #ifndef too: an include that only another build configuration opens
(a debug build, a macro this build lacks) is judged by the same rules, resolved through the
file's folder and the build's include folders.

Usage: scripts/check-layers.py [--build DIR] [--jobs N] [source root]
  DIR defaults to <root>/build; it must hold compile_commands.json of a built tree (the
  generated headers must exist) and the file API's reply (test.sh asks for it before it
  configures). Exit code 1 and one line per fault, with the chain of
  includes that led to it.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from cpptext import strip_comments

LAYERS = ["platform", "components", "opccore", "shell", "model", "journals", "editor", "designer", "program"]
# Upper bound of what a layer may include, where it is lower than the layer itself.
CEILING = {"designer": "opccore"}
# Ordered parts inside a layer: (part names by rank, whether parts of one rank may include each other).
# A folder of the layer not named here has the highest rank.
PARTS = {
    "platform": ({"classlib": 0}, True),
    "components": ({"basic": 0, "svgpanel": 1, "schematic": 1}, False),
    "opccore": ({"model": 0, "client": 1, "live": 2, "ui": 3}, False),
    "model": ({"": 0, "ui": 1}, False),
}
# Libraries that share a folder, lowest first; a file belongs to the library whose
# ulv_library(... SOURCES ...) in the folder's CMakeLists.txt lists it.
FOLDER_LIBRARIES = {"platform/classlib": ["classlibcore", "classlib"]}
# Files that are not part of the shipped program, by path part.
NOT_SHIPPED_DIRS = {"tests", "testhost"}
NOT_SHIPPED_TOPS = {"bench", "fuzz", "examples"}
SOURCE_EXTS = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".c")
# Folders of the raw scan's walk that hold no code of a target: test data, the demo project.
RAW_SKIP_PARTS = ("/tests/data/", "/regression/", "/examples/demo/")
RAW_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.M)
# Filled by check(): the library of each file of a shared folder, by path relative to the root.
LIBRARY_OF = {}


def classify(rel):
    """(layer, part) of a path relative to the source root, or None outside the layers."""
    parts = rel.split("/")
    if parts[0] not in LAYERS or len(parts) < 2:
        return None
    layer = parts[0]
    if layer == "model":
        part = parts[1] if len(parts) > 2 else ""
        if part != "ui":
            part = ""
        return layer, part
    return layer, parts[1] if len(parts) > 2 else ""


def shipped(rel):
    parts = rel.split("/")
    if parts[0] in NOT_SHIPPED_TOPS or rel.startswith("platform/testing/"):
        return False
    return not any(p in NOT_SHIPPED_DIRS for p in parts[:-1])


def part_rank(layer, part):
    ranks, _ = PARTS[layer]
    return ranks.get(part, max(ranks.values()) + 1)


def folder_libraries(root):
    """{file relative to the root: library} of the folders whose libraries are ordered."""
    found = {}
    for folder, libraries in FOLDER_LIBRARIES.items():
        try:
            with open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = "\n".join(line.split("#", 1)[0] for line in f.read().splitlines())
        except OSError:
            continue
        for m in re.finditer(r"ulv_library\s*\(\s*(\w+)\s+\w+\s+SOURCES\b(.*?)(?:\bDEPS\b|\bPRIVATE_DEPS\b|\))", text,
                             re.S):
            if m.group(1) in libraries:
                for name in m.group(2).split():
                    found[folder + "/" + name] = m.group(1)
    return found


def library_fault(src, dst):
    a, b = LIBRARY_OF.get(src), LIBRARY_OF.get(dst)
    if a is None or b is None or a == b:
        return None
    for libraries in FOLDER_LIBRARIES.values():
        if a in libraries and b in libraries and libraries.index(b) > libraries.index(a):
            return f"{a} includes the higher library {b}"
    return None


def edge_fault(src, dst):
    """The fault of src including dst (both relative to the root), or None."""
    a, b = classify(src), classify(dst)
    if a is None or b is None:
        return None
    fault = library_fault(src, dst)
    if fault:
        return fault
    la, lb = LAYERS.index(a[0]), LAYERS.index(b[0])
    ceiling = LAYERS.index(CEILING.get(a[0], a[0]))
    if lb != la:
        if lb > ceiling:
            return f"{a[0]} includes the higher layer {b[0]}"
        return None
    if a[0] not in PARTS or a[1] == b[1]:
        return None
    if a[0] == "platform" and (a[1] == "testing" or b[1] == "testing"):
        return None  # judged by the shipped-program rule
    ra, rb = part_rank(a[0], a[1]), part_rank(a[0], b[1])
    name = lambda p: a[0] + ("/" + p if p else "")
    if rb > ra:
        return f"{name(a[1])} includes the higher part {name(b[1])}"
    if rb == ra and not PARTS[a[0]][1]:
        return f"{name(a[1])} includes its sibling {name(b[1])}"
    return None


def header_tree(entry):
    """[(depth, path)] of the headers the preprocessor opens for one compile command."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD", "-Winvalid-pch") or arg.startswith(("-o", "-MF")):
            continue
        out.append(arg)
    out += ["-E", "-H", "-o", os.devnull]
    p = None
    if "clang" not in os.path.basename(out[0]):
        # GCC: includes and conditions only, no macro expansion, which is faster; a few headers
        # need the expansion (__COUNTER__ in a directive), and get the full run below.
        p = subprocess.run(out[:1] + ["-fdirectives-only"] + out[1:], cwd=entry["directory"], capture_output=True,
                           text=True, errors="replace")
    if p is None or p.returncode != 0:
        p = subprocess.run(out, cwd=entry["directory"], capture_output=True, text=True, errors="replace")
    tree = []
    for line in p.stderr.splitlines():
        dots = len(line) - len(line.lstrip("."))
        if dots and line[dots:dots + 1] == " ":
            path = os.path.normpath(os.path.join(entry["directory"], line[dots + 1:].strip()))
            tree.append((dots, path))
    errors = [l for l in p.stderr.splitlines() if ": fatal error:" in l or ": error:" in l]
    return tree, errors


def relative(path, root):
    path = os.path.realpath(path)
    if path.startswith(root + os.sep):
        return path[len(root) + 1:].replace(os.sep, "/")
    return None


def compile_args(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def include_dirs(entry):
    """The include folders of a compile command, in the compiler's order of search."""
    args = compile_args(entry)
    dirs = []
    for i, arg in enumerate(args):
        for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
            if arg == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
            elif arg.startswith(flag) and len(arg) > len(flag) and flag == "-I":
                dirs.append(arg[2:])
    return [os.path.normpath(os.path.join(entry["directory"], d)) for d in dirs]


def links_widgets(entry):
    """Whether the target of a compile command links Qt Widgets: its usage requirements then
    put the module's include folder on the command line."""
    return "-DQT_WIDGETS_LIB" in compile_args(entry) or any(d.endswith("/QtWidgets") for d in include_dirs(entry))


def target_of(entry):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", " ".join(compile_args(entry)))
    return m.group(1) if m else None


def is_widget_header(path):
    return "/QtWidgets/" in path


def shipped_fault(includer, rel):
    if shipped(includer) and not shipped(rel):
        return f"the shipped program opens test or example code \"{rel}\""
    return None


def source_files(root, build):
    """Every C and C++ file of the tree, build folders and test data aside."""
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and os.path.join(dirpath, d) != build
                       and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt"))]
        rel_dir = "/" + os.path.relpath(dirpath, root).replace(os.sep, "/") + "/"
        if any(part in rel_dir for part in RAW_SKIP_PARTS):
            continue
        for name in filenames:
            if name.endswith(SOURCE_EXTS):
                yield os.path.join(dirpath, name)


def raw_includes(path, search):
    """[(written name, resolved real path or None)] of every #include line of a file, whatever
    condition it stands under; a quoted name is looked for beside the file first."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
    except OSError:
        return []
    found = []
    for m in RAW_INCLUDE.finditer(text):
        name = m.group(2).strip()
        dirs = ([os.path.dirname(path)] if m.group(1) == '"' else []) + search
        resolved = next((os.path.realpath(os.path.join(d, name)) for d in dirs if os.path.isfile(os.path.join(d, name))),
                        None)
        found.append((name, resolved))
    return found


def check(root, build, jobs):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    entries = [e for e in entries if relative(os.path.join(e["directory"], e["file"]), root)]
    LIBRARY_OF.clear()
    LIBRARY_OF.update(folder_libraries(root))
    faults = {}
    generated = relative(build, root)
    generated = generated + "/" if generated else None
    # Files a translation unit of a target without Qt Widgets opened: {file: (target, unit)}.
    widgetless = {}

    def judge(entry):
        src = relative(os.path.join(entry["directory"], entry["file"]), root)
        tree, errors = header_tree(entry)
        found = []
        if errors:
            found.append(((src, "preprocessor"), f"{src}: the preprocessor failed: {errors[0]}"))
        chain = [src]
        model_tu = classify(src) == ("opccore", "model")
        tu_shipped = shipped(src)
        no_widgets = not links_widgets(entry)
        target = target_of(entry) or "its target"
        opened = [src]
        for depth, path in tree:
            rel = relative(path, root)
            del chain[depth:]
            includer = chain[-1]
            chain.append(rel if rel is not None else path)
            via = " via " + " -> ".join(chain[1:-1]) if len(chain) > 2 else ""
            if includer is None or includer.startswith("/") or (generated and includer.startswith(generated)):
                continue  # system headers include what they like; generated ones what their sources do
            if rel is not None:
                opened.append(rel)
            if is_widget_header(path) and (model_tu or no_widgets):
                # Blamed on the last file on the way that chose to open it: of the binding model,
                # or of the tree.
                name = os.path.basename(path)
                if model_tu:
                    at = [c for c in chain[:-1] if not c.startswith("/") and classify(c) == ("opccore", "model")][-1]
                    found.append(((at, "model widget", name),
                                  f"{at}: the binding model opens the widget header <{name}> (in {src}{via})"))
                if no_widgets:
                    at = [c for c in chain[:-1] if not c.startswith("/")][-1]
                    found.append(((at, "widgetless", name), f"{at}: {target}, without Qt Widgets, opens the widget "
                                                            f"header <{name}> (in {src}{via})"))
            if rel is None:
                continue
            fault = edge_fault(includer, rel)
            if fault:
                found.append(((includer, fault, rel), f"{includer}: {fault} (\"{rel}\", in {src}{via})"))
            fault = shipped_fault(includer, rel) if tu_shipped else None
            if fault:
                found.append(((includer, fault, rel), f"{includer}: {fault} (in {src}{via})"))
        return found, (opened if no_widgets else []), target

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for found, opened, target in pool.map(judge, entries):
            for key, text in found:
                # One line per fault of a file, whichever translation unit met it first.
                faults.setdefault(key, text)
            for rel in opened:
                widgetless.setdefault(rel, (target, opened[0]))

    # The includes as written, the conditional ones too.
    search = []
    for entry in entries:
        for d in include_dirs(entry):
            if d not in search:
                search.append(d)
    graph = {}
    for path in source_files(root, build):
        rel = relative(path, root)
        graph[rel] = raw_includes(path, search)
    unopened = "written in the file, not opened in this build's configuration"
    for src, includes in graph.items():
        for name, resolved in includes:
            rel = relative(resolved, root) if resolved else None
            if rel is None:
                continue
            for fault in (edge_fault(src, rel), shipped_fault(src, rel)):
                if fault:
                    at = unopened if f'"{rel}"' in fault else f'"{rel}", {unopened}'
                    faults.setdefault((src, fault, rel), f"{src}: {fault} ({at})")
    # Widget headers reached through the written includes from the binding model and from the
    # files of targets without Qt Widgets.
    starts = [(rel, None) for rel in graph if classify(rel) == ("opccore", "model")]
    starts += [(rel, widgetless[rel]) for rel in widgetless if rel in graph]
    for start, owner in starts:
        seen = {start}
        pending = [start]
        while pending:
            at = pending.pop()
            for name, resolved in graph.get(at, []):
                if resolved and is_widget_header(resolved):
                    base = os.path.basename(resolved)
                    if owner is None and classify(at) == ("opccore", "model"):
                        faults.setdefault((at, "model widget", base),
                                          f"{at}: the binding model opens the widget header <{base}> ({unopened})")
                    if owner is not None:
                        target, unit = owner
                        faults.setdefault((at, "widgetless", base),
                                          f"{at}: {target}, without Qt Widgets, opens the widget header <{base}> "
                                          f"(in {unit}; {unopened})")
                    continue
                rel = relative(resolved, root) if resolved else None
                if rel is not None and rel not in seen and rel in graph:
                    seen.add(rel)
                    pending.append(rel)
    return sorted(faults.values()), []


# Targets that are Qt Core only, whatever their sources include.
CORE_ONLY_TARGETS = {"classlibcore", "opcmodel", "model"}
QT_GUI_MARKS = ("QT_WIDGETS_LIB", "QT_GUI_LIB")


def file_api_targets(build):
    """[target json] of the build's file API reply (codemodel-v2), or None without a reply."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    try:
        indexes = sorted(n for n in os.listdir(reply) if n.startswith("index-") and n.endswith(".json"))
    except OSError:
        return None
    if not indexes:
        return None
    with open(os.path.join(reply, indexes[-1]), encoding="utf-8") as f:
        index = json.load(f)
    models = [o for o in index.get("objects", []) if o.get("kind") == "codemodel"]
    if not models:
        return None
    with open(os.path.join(reply, models[0]["jsonFile"]), encoding="utf-8") as f:
        model = json.load(f)
    targets = []
    for configuration in model.get("configurations", [])[:1]:
        for entry in configuration.get("targets", []):
            with open(os.path.join(reply, entry["jsonFile"]), encoding="utf-8") as f:
                targets.append(json.load(f))
    return targets


def target_faults(targets, root):
    """Faults of the targets' sources and links."""
    by_id = {t["id"]: t for t in targets if "id" in t}
    faults = []

    def sources(t):
        out = []
        for src in t.get("sources", []):
            if src.get("isGenerated"):
                continue
            rel = relative(os.path.join(root, src["path"]), root)
            if rel is not None:
                out.append(rel)
        return out

    def folder(t):
        return t.get("paths", {}).get("source", ".")

    def is_shipped(t):
        return any(shipped(rel) for rel in sources(t))

    def uses_gui(t):
        for group in t.get("compileGroups", []):
            if any(d.get("define", "").split("=")[0] in QT_GUI_MARKS for d in group.get("defines", [])):
                return True
            if any("/QtWidgets" in i.get("path", "") or "/QtGui" in i.get("path", "") for i in group.get("includes", [])):
                return True
        for fragment in t.get("link", {}).get("commandFragments", []):
            text = fragment.get("fragment", "")
            if "Qt6Widgets" in text or "Qt6Gui" in text or "Qt5Widgets" in text or "Qt5Gui" in text:
                return True
        return False

    for t in targets:
        name = t.get("name", "?")
        if t.get("type") in ("UTILITY", "INTERFACE_LIBRARY"):
            continue
        if name in CORE_ONLY_TARGETS and uses_gui(t):
            faults.append(f"target {name}: Qt Core only, it is given Qt Gui or Qt Widgets")
        if not is_shipped(t):
            continue
        for rel in sources(t):
            if not shipped(rel):
                faults.append(f"target {name} of the shipped program lists the test or example source \"{rel}\"")
        own = classify(folder(t) + "/CMakeLists.txt")
        for dep in t.get("dependencies", []):
            other = by_id.get(dep.get("id"))
            if other is None or other.get("type") == "UTILITY":
                continue
            other_name = other.get("name", "?")
            if not is_shipped(other):
                faults.append(f"target {name} of the shipped program links the test or example target {other_name}")
                continue
            theirs = classify(folder(other) + "/CMakeLists.txt")
            if own is None or theirs is None:
                continue
            fault = edge_fault(folder(t) + "/CMakeLists.txt", folder(other) + "/CMakeLists.txt")
            if fault is None:
                for libraries in FOLDER_LIBRARIES.values():
                    if name in libraries and other_name in libraries and libraries.index(other_name) > libraries.index(name):
                        fault = f"{name} includes the higher library {other_name}"
            if fault:
                faults.append(f"target {name} links {other_name}: {fault.replace(' includes ', ' links ')}")
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--build", help="build folder with compile_commands.json (default <root>/build)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    args = ap.parse_args()
    root = os.path.realpath(args.root)
    build = os.path.abspath(args.build or os.path.join(root, "build"))
    if not os.path.isfile(os.path.join(build, "compile_commands.json")):
        print(f"check-layers: {build}/compile_commands.json is missing: configure and build first", file=sys.stderr)
        return 2
    targets = file_api_targets(build)
    if targets is None:
        print(f"check-layers: {build} has no CMake file API reply: create "
              f"{build}/.cmake/api/v1/query/codemodel-v2 and configure again (test.sh does)", file=sys.stderr)
        return 2
    faults, _ = check(root, build, args.jobs)
    faults = sorted(set(faults) | set(target_faults(targets, root)))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
