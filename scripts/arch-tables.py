#!/usr/bin/env python3
"""Writes the generated tables of docs/architecture.md from the source tree, or checks them.

- "files": every header of the shipped program that holds no class of its own name, with the
  classes and service names it declares (the system's classes keep their names; this is
  where to find the others);
- "services": every key of the services object (classlib::Services), with the files that
  register it and the files that ask for it.

Each table lies between "<!-- generated: NAME -->" and "<!-- end generated: NAME -->".

Usage: scripts/arch-tables.py [--check] [source root]
  --check: exit 1, naming the table, when the page differs from what the tree says (CI)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpptext import shipped_sources, strip_comments  # noqa: E402

DOC = "docs/architecture.md"


CLASS = re.compile(r"\b(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z_]+_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{()]*)?\{")
NAMESPACE = re.compile(r"\bnamespace\s*([\w:]*)\s*\{")
SERVICE_REF = re.compile(r"ServiceRef<[^;]*>\s+(\w+)\s*\{")


def top_level_classes(text):
    """Names of classes and structs declared at namespace scope outside anonymous namespaces."""
    text = strip_comments(text, keep_strings=False)
    opens = {}
    for m in NAMESPACE.finditer(text):
        opens[m.end() - 1] = "anon" if not m.group(1) else "ns"
    for m in CLASS.finditer(text):
        opens.setdefault(m.end() - 1, ("class", m.group(2)))
    names = []
    stack = []
    for i, ch in enumerate(text):
        if ch == "{":
            kind = opens.get(i, "block")
            if isinstance(kind, tuple):
                if all(k == "ns" for k in stack) and not kind[1].endswith("Private"):
                    names.append(kind[1])
                kind = "class"
            stack.append(kind)
        elif ch == "}" and stack:
            stack.pop()
    names += SERVICE_REF.findall(text)
    return list(dict.fromkeys(names))


def files_table(root):
    rows = []
    for rel in shipped_sources(root):
        if not rel.endswith(".h"):
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            names = top_level_classes(f.read())
        stem = os.path.basename(rel)[:-2]
        if not names or stem in names:
            continue
        rows.append(f"| `{rel}` | {', '.join(f'`{n}`' for n in names)} |")
    return ["| File | Classes and names |", "|---|---|"] + rows


KEY = r"([A-Za-z_][\w:]*(?:\s*,\s*[A-Za-z_][\w:]*)?)"
REGISTER = [
    re.compile(r"\bset<\s*" + KEY + r"\s*>\s*\("),
    re.compile(r"\bsetHooks\(\s*(?:[\w:]+::)?([A-Z]\w*)\s*[{(]"),
]
ASK = [
    re.compile(r"\bget<\s*" + KEY + r"\s*>\s*\("),
    re.compile(r"\bhooks<\s*([\w:]+)\s*>\s*\("),
    re.compile(r"\bServiceRef<\s*" + KEY + r"\s*>"),
]
SET_HOOKS_VAR = re.compile(r"\bsetHooks\(\s*(?:std::move\()?\s*([a-z_]\w*)\s*\)?\s*\)")


def clean_key(key):
    key = re.sub(r"\s+", "", key)
    key = key.replace("classlib::", "").replace("ulvsystem::", "").replace("orvel::", "").replace("model::", "")
    return key.replace(",", ", ")


def service_refs(root):
    """{name: key} of the familiar names that stand for a service (classlib::ServiceRef)."""
    refs = {}
    for rel in shipped_sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read(), keep_strings=False)
        for m in re.finditer(r"ServiceRef<\s*" + KEY + r"\s*>\s+(\w+)\s*\{", text):
            refs[m.group(2)] = clean_key(m.group(1))
    return refs


def services_table(root):
    registered, asked = {}, {}
    skip = {"T", "T,Key", "T, Key", "Key", "List"}
    refs = service_refs(root)
    assign = re.compile(r"(?<![\w.>:])(" + "|".join(map(re.escape, refs)) + r")\s*=(?!=)") if refs else None
    for rel in shipped_sources(root):
        if rel.startswith("platform/classlib/Services"):
            continue  # the services object itself
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read(), keep_strings=False)
        if assign:
            for m in assign.finditer(text):
                registered.setdefault(refs[m.group(1)], set()).add(rel)
        if "services()" not in text and "ServiceRef" not in text and "Services &" not in text:
            continue
        for rx in REGISTER:
            for m in rx.finditer(text):
                registered.setdefault(clean_key(m.group(1)), set()).add(rel)
        for m in SET_HOOKS_VAR.finditer(text):
            var = m.group(1)
            decl = re.search(r"\b([A-Z][\w:]*)\s+" + re.escape(var) + r"\s*[;{=(]", text)
            if decl:
                registered.setdefault(clean_key(decl.group(1)), set()).add(rel)
        for rx in ASK:
            for m in rx.finditer(text):
                asked.setdefault(clean_key(m.group(1)), set()).add(rel)
    keys = sorted((set(registered) | set(asked)) - skip, key=str.lower)
    fmt = lambda files: ", ".join(f"`{f}`" for f in sorted(files)) if files else "—"
    rows = [f"| `{k}` | {fmt(registered.get(k))} | {fmt(asked.get(k))} |" for k in keys]
    return ["| Key | Registered in | Asked for in |", "|---|---|---|"] + rows


def render(page, name, lines):
    start, end = f"<!-- generated: {name} -->", f"<!-- end generated: {name} -->"
    if start not in page or end not in page:
        raise SystemExit(f"arch-tables: {DOC} lacks the markers of the table '{name}'")
    head, rest = page.split(start, 1)
    _, tail = rest.split(end, 1)
    return head + start + "\n" + "\n".join(lines) + "\n" + end + tail


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    path = os.path.join(root, DOC)
    with open(path, encoding="utf-8") as f:
        page = f.read()
    new = page
    stale = []
    for name, lines in (("files", files_table(root)), ("services", services_table(root))):
        before = new
        new = render(new, name, lines)
        if render(page, name, lines) != page:
            stale.append(name)
    if check:
        if stale:
            print(f"arch-tables: the table(s) {', '.join(stale)} of {DOC} differ from the tree: "
                  f"run scripts/arch-tables.py", file=sys.stderr)
            return 1
        return 0
    if new != page:
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(new)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
