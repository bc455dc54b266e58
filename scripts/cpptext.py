"""C++ source text for the tree's checks and tables: comments blanked, lines kept."""

import os

# The program's top folders, lowest layer first.
LAYERS = ["platform", "components", "opccore", "shell", "model", "journals", "editor", "designer", "program"]


def digit_separator(text, i):
    """The quote at i stands inside a number (86'400), not before a character literal (u'x')."""
    j = i
    while j and (text[j - 1].isalnum() or text[j - 1] in "_."):
        j -= 1
    return j < i and text[j].isdigit()


def strip_comments(text, keep_strings=True):
    """The text with // and /* */ comments blanked (and string literals emptied unless
    kept); lines stay where they were."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1] if keep_strings else '""' + "\n" * text.count("\n", i, j))
            i = j + 1
        elif c == "'" and not digit_separator(text, i):
            # A character literal: '"' opens no string.
            j = i + 1
            while j < n and text[j] not in "'\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def shipped_sources(root):
    """The shipped program's C++ files below root, as repository paths, in a fixed order:
    tests, the test host, test data and the test support library left out."""
    for top in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
            dirnames[:] = sorted(d for d in dirnames if d not in ("tests", "testhost", "data"))
            if rel_dir.startswith("platform/testing"):
                continue
            for name in sorted(filenames):
                if name.endswith((".h", ".cpp")):
                    yield f"{rel_dir}/{name}"
