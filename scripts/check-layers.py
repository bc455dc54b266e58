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
No file of the shipped program opens the test support (platform/testing) or a benchmark
(bench), directly or through another header. Tests, benchmarks, fuzz targets, examples and
the test host may include anything below them.

Usage: scripts/check-layers.py [--build DIR] [--jobs N] [source root]
  DIR defaults to <root>/build; it must hold compile_commands.json of a built tree (the
  generated headers must exist). Exit code 1 and one line per fault, with the chain of
  includes that led to it.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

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
# Files that are not part of the shipped program, by path part.
NOT_SHIPPED_DIRS = {"tests", "testhost"}
NOT_SHIPPED_TOPS = {"bench", "fuzz", "examples"}
TEST_SUPPORT = ("platform/testing/", "bench/")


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


def edge_fault(src, dst):
    """The fault of src including dst (both relative to the root), or None."""
    a, b = classify(src), classify(dst)
    if a is None or b is None:
        return None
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


def check(root, build, jobs):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    entries = [e for e in entries if relative(os.path.join(e["directory"], e["file"]), root)]
    faults = {}
    problems = []

    def judge(entry):
        src = relative(os.path.join(entry["directory"], entry["file"]), root)
        tree, errors = header_tree(entry)
        found = []
        if errors:
            found.append((src, f"{src}: the preprocessor failed: {errors[0]}"))
        chain = [src]
        model_tu = classify(src) == ("opccore", "model")
        tu_shipped = shipped(src)
        for depth, path in tree:
            rel = relative(path, root)
            del chain[depth:]
            includer = chain[-1]
            chain.append(rel if rel is not None else path)
            via = " via " + " -> ".join(chain[1:-1]) if len(chain) > 2 else ""
            if includer is None or includer.startswith("/"):
                continue  # system headers include what they like
            if model_tu and "/QtWidgets/" in path:
                # Blamed on the last file of the model on the way, which chose to open it.
                at = [c for c in chain[:-1] if not c.startswith("/") and classify(c) == ("opccore", "model")][-1]
                name = os.path.basename(path)
                found.append((at, f"{at}: the binding model opens the widget header <{name}> (in {src}{via})"))
            if rel is None:
                continue
            fault = edge_fault(includer, rel)
            if fault:
                found.append((includer, f"{includer}: {fault} (\"{rel}\", in {src}{via})"))
            if tu_shipped and rel.startswith(TEST_SUPPORT) and shipped(includer):
                found.append((includer, f"{includer}: the shipped program opens test support \"{rel}\""
                                        f" (in {src}{via})"))
        return found

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for found in pool.map(judge, entries):
            for includer, text in found:
                # One line per fault of a file, whichever translation unit met it first.
                key = text.split(" (in ")[0]
                faults.setdefault(key, text)
    return sorted(faults.values()), problems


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
    faults, _ = check(root, build, args.jobs)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
