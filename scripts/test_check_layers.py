#!/usr/bin/env python3
"""The layering check on small source trees compiled by the real preprocessor: each kind of
wrong include it must find, whatever way the include is written, and a clean tree."""
import json
import os
import shutil
import tempfile
import unittest

from scripttree import run_check, write_tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")
CXX = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")

# Headers every case may include; a stand-in for Qt's widget module under a folder named
# like the real one, which is how the check knows a widget header.
BASE = {
    "shell/S.h": "#pragma once\n",
    "opccore/live/L.h": "#pragma once\n",
    "opccore/model/M.h": "#pragma once\n",
    "platform/classlib/A.h": "#pragma once\n",
    "platform/classlib/W.h": "#pragma once\n#include <QtWidgets/QWidget>\n",
    "platform/svgengine/E.h": "#pragma once\n#include \"platform/classlib/A.h\"\n",
    "platform/testing/T.h": "#pragma once\n",
    "components/basic/B.h": "#pragma once\n",
    "components/svgpanel/P.h": "#pragma once\n#include \"components/basic/B.h\"\n",
    "components/schematic/R.h": "#pragma once\n",
    "model/ui/U.h": "#pragma once\n",
    "model/Tables.h": "#pragma once\n",
    "bench/workload/G.h": "#pragma once\n",
    "designer/tests/ModalCloser.h": "#pragma once\n",
    "shell/tests/Fixture.h": "#pragma once\n",
    "fuzz/FuzzSupport.h": "#pragma once\n",
    "examples/plugin/Plugin.h": "#pragma once\n",
    "platform/classlib/Widgets.h": "#pragma once\n",
    # The two libraries of the class library's folder, as their CMakeLists.txt lists them.
    "platform/classlib/CMakeLists.txt": "ulv_library(classlibcore SHARED\n  SOURCES A.h Core.cpp\n  DEPS Qt6::Core)\n"
                                        "ulv_library(classlib SHARED\n  SOURCES W.h Widgets.h\n  DEPS classlibcore)\n",
    "qt/QtWidgets/QWidget": "#pragma once\n",
    "qt/QtCore/QString": "#pragma once\n",
}


# The targets of a clean tree as CMake's file API describes them:
# (name, type, folder, sources, targets it links, compile definitions, link fragments).
CLEAN_TARGETS = [
    ("classlibcore", "SHARED_LIBRARY", "platform/classlib", ["platform/classlib/A.h"], [], ["QT_CORE_LIB"],
     ["/usr/lib/libQt6Core.so.6"]),
    ("classlib", "SHARED_LIBRARY", "platform/classlib", ["platform/classlib/W.h"], ["classlibcore"],
     ["QT_WIDGETS_LIB"], ["/usr/lib/libQt6Widgets.so.6"]),
    ("svgengine", "SHARED_LIBRARY", "platform/svgengine", ["platform/svgengine/E.h"], ["classlibcore", "classlib"],
     [], []),
    ("model", "STATIC_LIBRARY", "model", ["model/Tables.h"], ["classlibcore"], ["QT_CORE_LIB"], []),
    ("shell", "STATIC_LIBRARY", "shell", ["shell/S.h"], ["classlib", "svgengine"], [], []),
    ("ulvtesting", "STATIC_LIBRARY", "platform/testing", ["platform/testing/T.h"], ["classlib"], [], []),
    ("shell_tests", "EXECUTABLE", "shell", ["shell/tests/Fixture.h"], ["shell", "ulvtesting"], [], []),
]


def write_reply(build, targets):
    """A reply of CMake's file API (codemodel-v2) describing the targets, as CMake writes it."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    os.makedirs(reply)
    entries = []
    for name, kind, folder, sources, links, defines, fragments in targets:
        target = {"name": name, "id": name + "::@1", "type": kind, "paths": {"source": folder, "build": folder},
                  "sources": [{"path": src} for src in sources],
                  "dependencies": [{"id": link + "::@1"} for link in links],
                  "compileGroups": [{"defines": [{"define": d} for d in defines], "includes": []}]}
        if fragments:
            target["link"] = {"commandFragments": [{"fragment": f, "role": "libraries"} for f in fragments]}
        with open(os.path.join(reply, f"target-{name}.json"), "w") as f:
            json.dump(target, f)
        entries.append({"name": name, "id": name + "::@1", "jsonFile": f"target-{name}.json"})
    with open(os.path.join(reply, "codemodel-v2-1.json"), "w") as f:
        json.dump({"configurations": [{"name": "RelWithDebInfo", "targets": entries}]}, f)
    with open(os.path.join(reply, "index-1.json"), "w") as f:
        json.dump({"objects": [{"kind": "codemodel", "version": {"major": 2}, "jsonFile": "codemodel-v2-1.json"}]}, f)


def run(sources, core_only=(), headers=None, targets=CLEAN_TARGETS):
    """Exit code and output of the check on BASE plus sources, each source a translation unit,
    built with -DNDEBUG as a release build is; those of core_only as a target that links Qt Core
    only (no widget include folder); headers are written beside them, not compiled. The file
    API describes the targets (None: no reply)."""
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.realpath(tmp)
        write_tree(root, {**BASE, **(headers or {}), **sources})
        build = os.path.join(root, "build")
        os.makedirs(build)
        if targets is not None:
            write_reply(build, targets)

        def flags(path):
            widgets = [] if path in core_only else [f"-I{root}/qt/QtWidgets"]
            return ["-DNDEBUG", f"-I{root}", f"-I{root}/shell", *widgets, f"-I{root}/qt/QtCore", f"-I{root}/qt"]

        commands = [{"directory": build, "file": os.path.join(root, path),
                     "command": " ".join([CXX, "-std=c++20", *flags(path), "-o", "x.o", "-c", os.path.join(root, path)])}
                    for path in sources]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(commands, f)
        p = run_check(SCRIPT, "--build", build, root)
        return p.returncode, p.stdout + p.stderr


@unittest.skipUnless(CXX, "no C++ compiler")
class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run({
            "platform/svgengine/E.cpp": '#include "platform/svgengine/E.h"\n#include <QString>\n',
            "components/svgpanel/P.cpp": '#include "components/svgpanel/P.h"\n',
            "opccore/model/M.cpp": '#include "opccore/model/M.h"\n#include "platform/classlib/A.h"\n',
            "opccore/live/L.cpp": '#include "opccore/model/M.h"\n#include <QWidget>\n',
            "model/ui/U.cpp": '#include "model/Tables.h"\n#include "model/ui/U.h"\n',
            "designer/D.cpp": '#include "opccore/live/L.h"\n',
            "shell/tests/T.cpp": '#include "platform/testing/T.h"\n#include "S.h"\n',
            "program/testhost/H.cpp": '#include "platform/testing/T.h"\n',
            "bench/workload/B.cpp": '#include "bench/workload/G.h"\n#include "shell/S.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_kind_of_wrong_include_is_found(self):
        # (file, text, where the fault is reported, what is said)
        cases = [
            ("platform/system/X.cpp", '#include "shell/S.h"\n', "platform/system/X.cpp",
             "platform includes the higher layer shell"),
            ("platform/system/X.cpp", '#include <shell/S.h>\n', "platform/system/X.cpp",
             "platform includes the higher layer shell"),
            ("platform/system/X.cpp", '#include "../../shell/S.h"\n', "platform/system/X.cpp",
             "platform includes the higher layer shell"),
            # A bare name found through an include folder.
            ("platform/system/X.cpp", '#include "S.h"\n', "platform/system/X.cpp",
             "platform includes the higher layer shell"),
            # Through a header of the file's own layer.
            ("platform/system/X.cpp", '#include "platform/system/Y.h"\n', "platform/system/Y.h",
             "via platform/system/Y.h", {"platform/system/Y.h": '#pragma once\n#include "shell/S.h"\n'}),
            ("designer/X.cpp", '#include "shell/S.h"\n', "designer/X.cpp", "designer includes the higher layer shell"),
            ("opccore/model/X.cpp", '#include "opccore/live/L.h"\n', "opccore/model/X.cpp",
             "opccore/model includes the higher part opccore/live"),
            ("opccore/model/X.cpp", '#include <QWidget>\n', "opccore/model/X.cpp",
             "the binding model opens the widget header <QWidget>"),
            ("opccore/model/X.cpp", '#include "platform/classlib/W.h"\n', "opccore/model/X.cpp",
             "the binding model opens the widget header <QWidget> (in opccore/model/X.cpp via platform/classlib/W.h"),
            ("platform/classlib/X.cpp", '#include "platform/svgengine/E.h"\n', "platform/classlib/X.cpp",
             "platform/classlib includes the higher part platform/svgengine"),
            ("components/basic/X.cpp", '#include "components/svgpanel/P.h"\n', "components/basic/X.cpp",
             "components/basic includes the higher part components/svgpanel"),
            ("components/schematic/X.cpp", '#include "components/svgpanel/P.h"\n', "components/schematic/X.cpp",
             "components/schematic includes its sibling components/svgpanel"),
            ("model/X.cpp", '#include "model/ui/U.h"\n', "model/X.cpp", "model includes the higher part model/ui"),
            ("shell/X.cpp", '#include "platform/testing/T.h"\n', "shell/X.cpp",
             "the shipped program opens test or example code \"platform/testing/T.h\""),
            ("shell/X.cpp", '#include "bench/workload/G.h"\n', "shell/X.cpp",
             "the shipped program opens test or example code \"bench/workload/G.h\""),
            # Test code of another module, a module's own test fixture, fuzz support, an example.
            ("designer/X.cpp", '#include "designer/tests/ModalCloser.h"\n', "designer/X.cpp",
             "the shipped program opens test or example code \"designer/tests/ModalCloser.h\""),
            ("shell/X.cpp", '#include "tests/Fixture.h"\n', "shell/X.cpp",
             "the shipped program opens test or example code \"shell/tests/Fixture.h\""),
            ("shell/X.cpp", '#include "fuzz/FuzzSupport.h"\n', "shell/X.cpp",
             "the shipped program opens test or example code \"fuzz/FuzzSupport.h\""),
            ("shell/X.cpp", '#include "examples/plugin/Plugin.h"\n', "shell/X.cpp",
             "the shipped program opens test or example code \"examples/plugin/Plugin.h\""),
            # Includes only another build configuration opens: a debug build, a macro not defined.
            ("shell/X.cpp", '#ifndef NDEBUG\n#include "platform/testing/T.h"\n#endif\n', "shell/X.cpp",
             "opens test or example code \"platform/testing/T.h\" (written in the file, not opened"),
            ("platform/system/X.cpp", '#if defined(ULV_SOMETHING)\n#  include "S.h"\n#endif\n',
             "platform/system/X.cpp", "platform includes the higher layer shell (\"shell/S.h\", written in the file"),
            ("opccore/model/X.cpp", '#ifdef QT_WIDGETS_LIB\n#include <QWidget>\n#endif\n', "opccore/model/X.cpp",
             "the binding model opens the widget header <QWidget> (written in the file"),
            # The class library's Qt Core half includes its widget half.
            ("platform/classlib/Core.cpp", '#include "platform/classlib/Widgets.h"\n', "platform/classlib/Core.cpp",
             "classlibcore includes the higher library classlib"),
            ("platform/classlib/Core.cpp", '#ifdef ULV_WIDGETS\n#include "W.h"\n#endif\n', "platform/classlib/Core.cpp",
             "classlibcore includes the higher library classlib (\"platform/classlib/W.h\", written in the file"),
        ]
        for path, text, where, fault, *headers in cases:
            with self.subTest(path=path, text=text):
                code, out = run({path: text}, headers=headers[0] if headers else None)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)
                self.assertTrue(out.startswith(where + ": "), out)

    def test_a_target_without_qt_widgets_opens_no_widget_header(self):
        # (file, text, where the fault is reported, what is said), each in a Qt Core-only target.
        cases = [
            ("model/X.cpp", '#include <QtWidgets/QWidget>\n', "model/X.cpp",
             "its target, without Qt Widgets, opens the widget header <QWidget> (in model/X.cpp)"),
            # Through a header of the class library's widget half.
            ("model/X.cpp", '#include "platform/classlib/W.h"\n', "platform/classlib/W.h",
             "without Qt Widgets, opens the widget header <QWidget> (in model/X.cpp via platform/classlib/W.h)"),
            # Behind a condition the build does not meet.
            ("model/X.cpp", '#ifndef NDEBUG\n#include <QtWidgets/QWidget>\n#endif\n', "model/X.cpp",
             "without Qt Widgets, opens the widget header <QWidget> (in model/X.cpp; written in the file"),
        ]
        for path, text, where, fault in cases:
            with self.subTest(text=text):
                code, out = run({path: text}, core_only={path})
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)
                self.assertTrue(out.startswith(where + ": "), out)
        # The same file in a target with Qt Widgets passes the rule.
        self.assertEqual(run({"model/X.cpp": '#include <QString>\n'}, core_only={"model/X.cpp"}), (0, ""))

    def test_each_kind_of_wrong_target_is_found(self):
        clean = {t[0]: t for t in CLEAN_TARGETS}

        def changed(name, sources=None, links=None, defines=None, fragments=None):
            n, kind, folder, s, l, d, f = clean[name]
            t = (n, kind, folder, sources if sources is not None else s, links if links is not None else l,
                 defines if defines is not None else d, fragments if fragments is not None else f)
            return [t if x[0] == name else x for x in CLEAN_TARGETS]

        cases = [
            # A shipped library that lists a test's source.
            (changed("svgengine", sources=["platform/svgengine/E.h", "shell/tests/Fixture.h"]),
             "target svgengine of the shipped program lists the test or example source \"shell/tests/Fixture.h\""),
            # A shipped library that links the test support.
            (changed("shell", links=["classlib", "ulvtesting"]),
             "target shell of the shipped program links the test or example target ulvtesting"),
            # The class library's core given Qt Widgets, by its definitions or by its link.
            (changed("classlibcore", defines=["QT_CORE_LIB", "QT_WIDGETS_LIB"]),
             "target classlibcore: Qt Core only, it is given Qt Gui or Qt Widgets"),
            (changed("model", fragments=["/usr/lib/libQt6Gui.so.6"]),
             "target model: Qt Core only, it is given Qt Gui or Qt Widgets"),
            # Links upwards: a lower library of one folder, a lower layer.
            (changed("classlibcore", links=["classlib"]),
             "target classlibcore links classlib: classlibcore links the higher library classlib"),
            (changed("svgengine", links=["classlib", "shell"]),
             "target svgengine links shell: platform links the higher layer shell"),
        ]
        for targets, fault in cases:
            with self.subTest(fault=fault):
                code, out = run({"shell/X.cpp": '#include "shell/S.h"\n'}, targets=targets)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)
        # Without a reply the check cannot judge the targets, and says so.
        code, out = run({"shell/X.cpp": '#include "shell/S.h"\n'}, targets=None)
        self.assertEqual(code, 2, out)
        self.assertIn("no CMake file API reply", out)

    def test_a_broken_translation_unit_is_a_fault_not_a_pass(self):
        code, out = run({"shell/X.cpp": '#include "shell/Missing.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("the preprocessor failed", out)


if __name__ == "__main__":
    unittest.main()
