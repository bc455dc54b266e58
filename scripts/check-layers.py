#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one.

Layers, lowest first: platform, components, opccore, shell, model, journals, editor,
designer, program. A file may include its own layer and those below. The binding designer
is a library loaded by the program: it may include opccore, components and platform only.
Inside opccore the parts are ordered model, client, live, ui; the model never includes a
widget header. Folders that do not exist yet are simply not checked.

Usage: scripts/check-layers.py [source root]   (exit code 1 and one line per fault)
"""
import os
import re
import sys

LAYERS = ["platform", "components", "opccore", "shell", "model", "journals", "editor", "designer", "program"]
# Upper bound of what a layer may include, where it is lower than the layer itself.
CEILING = {"designer": "opccore"}
OPCCORE_PARTS = ["model", "client", "live", "ui"]
SKIP_DIRS = {"build", ".git", "bench", "examples", "scripts", "docs", "cmake"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Widget headers: the QtWidgets module's, by name, whether or not the headers are installed.
WIDGET_PREFIXES = ("QtWidgets/",)


def widget_headers():
    names = set()
    for base in ("/usr/include/x86_64-linux-gnu/qt6/QtWidgets", "/usr/include/qt6/QtWidgets"):
        if os.path.isdir(base):
            names.update(n for n in os.listdir(base) if not n.endswith(".h"))
            names.update(n for n in os.listdir(base) if n.endswith(".h"))
    if not names:
        names = {"QWidget", "QDialog", "QLabel", "QLineEdit", "QPushButton", "QApplication", "QMessageBox",
                 "QFileDialog", "QTreeWidget", "QListWidget", "QComboBox", "QCheckBox", "QLayout", "QVBoxLayout",
                 "QHBoxLayout", "QGridLayout", "QMainWindow", "QMenu", "QAction", "QFrame", "QSplitter"}
    names.discard("QAction")  # QtGui's since Qt 6
    return names


def layer_of(path):
    """(layer index, opccore part index or None) of a path relative to the root."""
    parts = path.split("/")
    if parts[0] not in LAYERS:
        return None
    part = None
    if parts[0] == "opccore" and len(parts) > 2 and parts[1] in OPCCORE_PARTS:
        part = OPCCORE_PARTS.index(parts[1])
    return LAYERS.index(parts[0]), part


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    widgets = widget_headers()
    faults = []
    for top in LAYERS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS]
            for name in filenames:
                if not name.endswith((".h", ".hpp", ".cpp", ".c")):
                    continue
                file = os.path.join(dirpath, name)
                rel = os.path.relpath(file, root).replace(os.sep, "/")
                own = layer_of(rel)
                ceiling = LAYERS.index(CEILING.get(top, top))
                with open(file, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    kind, target = m.group(1), m.group(2)
                    line = text.count("\n", 0, m.start()) + 1
                    if kind == "<":
                        header = target.split("/")[-1]
                        if own[1] == 0 and (target.startswith(WIDGET_PREFIXES) or header in widgets):
                            faults.append(f"{rel}:{line}: the binding model includes the widget header <{target}>")
                        continue
                    dest = layer_of(target)
                    if dest is None:
                        continue
                    if dest[0] > ceiling and dest[0] != own[0]:
                        faults.append(f"{rel}:{line}: {top} includes the higher layer {LAYERS[dest[0]]} (\"{target}\")")
                    elif dest[0] == own[0] == LAYERS.index("opccore") and own[1] is not None and dest[1] is not None \
                            and dest[1] > own[1]:
                        faults.append(f"{rel}:{line}: opccore/{OPCCORE_PARTS[own[1]]} includes the higher part "
                                      f"opccore/{OPCCORE_PARTS[dest[1]]} (\"{target}\")")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
