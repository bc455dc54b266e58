"""C++ source text for the tree's checks and tables: comments blanked, lines kept."""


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
