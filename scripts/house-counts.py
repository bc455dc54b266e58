#!/usr/bin/env python3
"""Measures the figures that keep the house in order, checks their limits, and writes them
into docs/architecture.md (or checks that the page states them).

- places of the shipped program that reach the process's binding application object by
  itself (`gOpcApplication`, or asking the services object for `TzovOpcApplication`) rather
  than being handed it: at most 10;
- the small functions that return the object or one of its interfaces (`TzovOpcNaming`,
  `TzovOpcCoreHost`, `TzovOpcSvgAccess`) as the process holds it, and the places that take
  it through them or ask the services object for an interface: at most what they are now;
- the highest cyclomatic complexity of a function of platform/svgengine, as pmccabe counts
  it (its second column, the traditional count): at most 40;
- the member functions of the binding designer's window `TfrmOpcDesign`: at most 30, and
  those it inherits from the tree's own classes: at most what they are now;
- the member functions of the editor's window `TFormConfig`: at most 40, and those it
  inherits from the tree's own classes: at most what they are now.

The table lies between "<!-- generated: house counts -->" and
"<!-- end generated: house counts -->".

Usage: scripts/house-counts.py [--check | --write] [source root]
  --check: exit 1 when a figure is above its limit or the page states other figures (CI)
  --write: rewrite the table from the tree (and still report a figure above its limit)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpptext import digit_separator, shipped_sources, strip_comments  # noqa: E402

DOC = "docs/architecture.md"
TABLE = "house counts"
REACH = re.compile(r"\bgOpcApplication\b|\bget<\s*TzovOpcApplication\s*>")
# The narrow interfaces the application object is registered under.
INTERFACE = re.compile(r"\bget<\s*TzovOpc(?:Naming|CoreHost|SvgAccess)\s*>")
# A definition of a function without parameters whose body holds no block.
SMALL_FUNCTION = re.compile(r"(?:([\w:]+)::)?(\w+)\s*\(\s*\)\s*(?:const\s*)?\{([^{}]*)\}")


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def application_places(root):
    """(file, line) of every line of code (comments aside) that reaches the application object."""
    places = []
    for rel in shipped_sources(root):
        text = strip_comments(read(root, rel), keep_strings=False)
        for number, line in enumerate(text.split("\n"), 1):
            if REACH.search(line):
                places.append((rel, number))
    return places


def wrappers(root):
    """(name, file, line) of the small functions that return the application object or one
    of its interfaces as the process holds it: no parameters, at most two statements, the
    last a return, and the global or the services object named in them."""
    found = []
    for rel in shipped_sources(root):
        text = strip_comments(read(root, rel), keep_strings=False)
        for match in SMALL_FUNCTION.finditer(text):
            body = match.group(3)
            statements = [st for st in body.split(";") if st.strip()]
            if not statements or len(statements) > 2 or not re.match(r"\s*return\b", statements[-1]):
                continue
            if REACH.search(body) or INTERFACE.search(body):
                found.append((match.group(2), rel, text.count("\n", 0, match.start(2)) + 1))
    return found


def fetches(root, names):
    """(file, line) of every line of code that calls one of the named functions, or asks the
    services object for an interface of the application object, outside those functions
    and their declarations."""
    call = re.compile(r"(?<![\w.>])(?:\w+::)?(?:" + "|".join(map(re.escape, sorted(names))) + r")\s*\(\s*\)")
    declaration = re.compile(r"^\s*(?:\w+_EXPORT\s+)?[\w:<>]+\s*\*\s*(?:\w+::)?\w+\s*\(\s*\)\s*;")
    places = []
    for rel in shipped_sources(root):
        text = strip_comments(read(root, rel), keep_strings=False)
        inside = set()
        for match in SMALL_FUNCTION.finditer(text):
            if match.group(2) in names:
                first = text.count("\n", 0, match.start()) + 1
                inside.update(range(first, first + match.group(0).count("\n") + 1))
        for number, line in enumerate(text.split("\n"), 1):
            if number in inside or declaration.match(line):
                continue
            if (names and call.search(line)) or INTERFACE.search(line):
                places.append((rel, number))
    return places


def code_mask(text):
    """The text with comments, string and character literals blanked (newlines kept), so that
    its positions are the text's own: where code stands, and its braces."""
    out = list(text)
    i, n = 0, len(text)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        raw = re.match(r'R"([^()\\ ]{0,16})\(', text[i:i + 20]) if c == "R" else None
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = text.find(")" + raw.group(1) + '"', i + raw.end())
            j = n if close < 0 else close + len(raw.group(1)) + 2
            blank(i, j)
            i = j
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and (c == '"' or text[j] != "\n"):
                j += 2 if text[j] == "\\" else 1
            blank(i, min(j + 1, n))
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        else:
            i += 1
    return "".join(out)


# A library's export macro before a class's name: pmccabe takes the class for something else.
EXPORT_MACRO = re.compile(r"\b[A-Z][A-Z0-9_]*_EXPORT\b")
NESTED_NAMESPACE = re.compile(r"\bnamespace\s+((?:\w+\s*::\s*)+\w+)(\s*)\{")
# The text of a definition: a parameter list's close, its qualifiers, then a body.
FUNCTION_BODY = re.compile(r"\)\s*(?:(?:const|noexcept|override|final|mutable)\b\s*|->\s*[\w:<>,*&\s]+?)*\{")


def pmccabe_text(text):
    """The text as pmccabe reads it whole, on the same lines: each `namespace a::b {` written
    `namespace a { namespace b {` and its closing brace `} }`, and export macros blanked.
    pmccabe passes over a block of the first form, and a class with the second, without a
    word, and with them every function in them."""
    text = EXPORT_MACRO.sub(lambda m: " " * len(m.group(0)), text)
    mask = code_mask(text)
    edits = []
    for match in NESTED_NAMESPACE.finditer(mask):
        names = [name.strip() for name in match.group(1).split("::")]
        depth, close = 0, -1
        for k in range(match.end() - 1, len(mask)):
            if mask[k] == "{":
                depth += 1
            elif mask[k] == "}":
                depth -= 1
                if depth == 0:
                    close = k
                    break
        if close < 0:
            raise SystemExit(f"house-counts: the block of namespace {match.group(1)} is not closed")
        opened = " { ".join(f"namespace {name}" for name in names) + match.group(2) + "{"
        edits.append((match.start(), match.end(), opened))
        edits.append((close, close + 1, " ".join("}" * len(names))))
    for start, end, replacement in sorted(edits, reverse=True):
        text = text[:start] + replacement + text[end:]
    return text


def has_functions(text):
    """Whether the text defines a function (a parameter list followed by a body)."""
    return bool(FUNCTION_BODY.search(code_mask(text)))


def pmccabe(root, files):
    """pmccabe's lines for the files (repository paths) as (traditional complexity, "file(line):
    function"), read from a copy of each as pmccabe_text writes it. A file
    that defines functions of which pmccabe reports none fails the count: a figure must not
    leave out what it cannot read."""
    if not shutil.which("pmccabe"):
        raise SystemExit("house-counts: pmccabe is not installed (scripts/install-deps.sh installs it)")
    with tempfile.TemporaryDirectory() as copy:
        texts = {}
        for rel in files:
            texts[rel] = read(root, rel)
            path = os.path.join(copy, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(pmccabe_text(texts[rel]))
        # pmccabe warns of what it cannot follow (on stderr) and goes on with the rest.
        run = subprocess.run(["pmccabe", *files], cwd=copy, capture_output=True, text=True)
    measured, seen = [], set()
    for line in run.stdout.splitlines():
        # modified, traditional, statements, first line, lines, "file(line): function"
        fields = line.split("\t")
        if len(fields) < 6 or not fields[1].strip().isdigit():
            continue
        where = fields[5].strip()
        measured.append((int(fields[1]), where))
        seen.add(where.split("(", 1)[0])
    unread = [rel for rel in files if rel not in seen and has_functions(texts[rel])]
    if unread:
        warnings = run.stderr.strip()
        raise SystemExit("house-counts: pmccabe measured no function of " + ", ".join(unread) +
                         ", which define some" + (f" (pmccabe: {warnings})" if warnings else ""))
    return measured


def svgengine_complexity(root):
    """(complexity, where) of the most complex function of platform/svgengine."""
    folder = os.path.join(root, "platform/svgengine")
    files = sorted(
        os.path.relpath(os.path.join(dp, n), root).replace(os.sep, "/")
        for dp, dns, ns in os.walk(folder) for n in ns if n.endswith((".cpp", ".h"))
        if "/tests" not in dp.replace(os.sep, "/")[len(folder):]
    )
    measured = pmccabe(root, files)
    if not measured:
        raise SystemExit("house-counts: pmccabe measured no function of platform/svgengine")
    return max(measured, key=lambda m: m[0])


def class_match(text, name):
    return re.search(r"\bclass\s+(?:[A-Z_]+_EXPORT\s+)?" + re.escape(name) + r"\b\s*(?:final\s*)?(:[^;{]*)?\{", text)


def class_body(text, name):
    match = class_match(text, name)
    if not match:
        raise SystemExit(f"house-counts: class {name} not found")
    depth, start = 1, match.end()
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start:i]
    raise SystemExit(f"house-counts: class {name} is not closed")


def member_functions(root, header, name):
    """The member functions the class declares (constructors, overloads and signals count)."""
    return len(declared_functions(root, header, name))


def declared_functions(root, header, name):
    """(name, declaration) of each member function the class declares."""
    body = strip_comments(read(root, header), keep_strings=False)
    body = class_body(body, name)
    # The declarations at the class's own level: an inline body ends one as ";" does.
    declarations, current, depth = [], [], 0
    for ch in body:
        if ch == "{":
            if depth == 0:
                declarations.append("".join(current))
                current = []
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            if ch == ";":
                declarations.append("".join(current))
                current = []
            else:
                current.append(ch)
    functions = []
    for decl in declarations:
        decl = re.sub(r"^\s*(public|protected|private|Q_SIGNALS|Q_SLOTS|signals|slots)\s*(\w+\s*)?:", " ", decl.strip())
        decl = re.sub(r"\b(public|protected|private)\s+(Q_SLOTS|slots)\s*:", " ", decl)
        decl = re.sub(r"\bQ_\w+\b(\s*\([^()]*\))?", " ", decl)  # Q_OBJECT, Q_PROPERTY(...), Q_INVOKABLE
        while True:
            stripped = re.sub(r"<[^<>]*>", "", decl)
            if stripped == decl:
                break
            decl = stripped
        decl = decl.split("=")[0] if re.search(r"\)\s*(const\s*)?(override\s*)?=", decl) is None else decl
        named = re.search(r"(~?\b[A-Za-z_]\w*|\boperator\s*\S+)\s*\(", decl)
        if named and not re.match(r"\s*(using|friend|typedef)\b", decl):
            functions.append((named.group(1), decl))
    return functions


def header_of(root, name):
    """The header of the shipped program that defines the class; None for a class of a library."""
    for rel in shipped_sources(root):
        if rel.endswith(".h") and class_match(strip_comments(read(root, rel), keep_strings=False), name):
            return rel
    return None


def inherited_functions(root, header, name):
    """The member functions the class inherits from the tree's own classes, however deep:
    constructors, destructors, assignments, deleted ones and those the class declares again
    (overrides) aside. A library's class (Qt's) is not followed."""
    own = {f for f, _ in declared_functions(root, header, name)}
    found = []
    match = class_match(strip_comments(read(root, header), keep_strings=False), name)
    for base in re.findall(r"\b(?:public|protected|private)?\s*(?:virtual\s+)?([A-Za-z_][\w:]*)\s*(?:,|$)",
                           (match.group(1) or ":")[1:]):
        base = base.split("::")[-1]
        base_header = header_of(root, base)
        if not base_header:
            continue
        deeper = inherited_functions(root, base_header, base)
        for function, decl in declared_functions(root, base_header, base) + deeper:
            if function in own or function in (base, "~" + base) or function.startswith("operator"):
                continue
            if re.search(r"\)\s*(const\s*)?=\s*delete\b", decl):
                continue
            found.append((function, decl))
    return found


FIGURES = [
    # key, what, limit
    ("application", "Places of the shipped program that reach the binding application object by themselves "
     "(`gOpcApplication`, or the services object asked for `TzovOpcApplication`)", 10),
    ("wrappers", "Small functions that return the application object or one of its interfaces as the process "
     "holds it", 6),
    ("fetches", "Places of the shipped program that take the application object or one of its interfaces "
     "(`TzovOpcNaming`, `TzovOpcCoreHost`, `TzovOpcSvgAccess`) through those functions, or ask the services "
     "object for an interface", 44),
    ("svgengine", "Highest cyclomatic complexity of a function of `platform/svgengine` (pmccabe, traditional)", 40),
    ("design", "Member functions of `TfrmOpcDesign` (`designer/zovOpcDesign.h`)", 30),
    ("design_inherited", "Member functions `TfrmOpcDesign` inherits from the tree's own classes "
     "(`TzovOpcDesignState`)", 36),
    ("config", "Member functions of `TFormConfig` (`editor/ConfigForm.h`)", 40),
    ("config_inherited", "Member functions `TFormConfig` inherits from the tree's own classes "
     "(`ProjectWindowEditor`, `EditorHost`)", 0),
]


def measure(root):
    places = application_places(root)
    small = wrappers(root)
    taken = fetches(root, {name for name, _, _ in small})
    complexity, where = svgengine_complexity(root)
    design = inherited_functions(root, "designer/zovOpcDesign.h", "TfrmOpcDesign")
    config = inherited_functions(root, "editor/ConfigForm.h", "TFormConfig")
    return {
        "application": (len(places), ", ".join(f"{f}:{n}" for f, n in places)),
        "wrappers": (len(small), ", ".join(f"{name} ({f}:{n})" for name, f, n in small)),
        "fetches": (len(taken), ", ".join(f"{f}:{n}" for f, n in taken)),
        "svgengine": (complexity, where),
        "design": (member_functions(root, "designer/zovOpcDesign.h", "TfrmOpcDesign"), ""),
        "design_inherited": (len(design), ", ".join(f for f, _ in design)),
        "config": (member_functions(root, "editor/ConfigForm.h", "TFormConfig"), ""),
        "config_inherited": (len(config), ", ".join(f for f, _ in config)),
    }


def table(figures):
    rows = ["| Figure | Measured | Limit |", "|---|---|---|"]
    for key, what, limit in FIGURES:
        rows.append(f"| {what} | {figures[key][0]} | {limit} |")
    return rows


def render(page, lines):
    start, end = f"<!-- generated: {TABLE} -->", f"<!-- end generated: {TABLE} -->"
    if start not in page or end not in page:
        raise SystemExit(f"house-counts: {DOC} lacks the markers of the table '{TABLE}'")
    head, rest = page.split(start, 1)
    _, tail = rest.split(end, 1)
    return head + start + "\n" + "\n".join(lines) + "\n" + end + tail


def main(argv):
    mode = "report"
    args = [a for a in argv if not a.startswith("--")]
    if "--check" in argv:
        mode = "check"
    elif "--write" in argv:
        mode = "write"
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    figures = measure(root)
    failed = False
    for key, what, limit in FIGURES:
        value, detail = figures[key]
        state = "ok"
        if value > limit:
            state = "ABOVE THE LIMIT"
            failed = True
        print(f"{key}: {value} (limit {limit}) {state}" + (f" — {detail}" if detail else ""))
    path = os.path.join(root, DOC)
    with open(path, encoding="utf-8") as f:
        page = f.read()
    wanted = render(page, table(figures))
    if mode == "write":
        if wanted != page:
            with open(path, "w", encoding="utf-8") as f:
                f.write(wanted)
            print(f"house-counts: {DOC} rewritten")
    elif mode == "check" and wanted != page:
        print(f"house-counts: the table '{TABLE}' of {DOC} is not what the tree measures; "
              "run scripts/house-counts.py --write")
        failed = True
    return 1 if failed and mode != "report" else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
