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
    "platform/classlib/W.h": "#pragma once\n#include <QWidget>\n",
    "platform/svgengine/E.h": "#pragma once\n#include \"platform/classlib/A.h\"\n",
    "platform/system/Y.h": "#pragma once\n#include \"shell/S.h\"\n",
    "platform/testing/T.h": "#pragma once\n",
    "components/basic/B.h": "#pragma once\n",
    "components/svgpanel/P.h": "#pragma once\n#include \"components/basic/B.h\"\n",
    "components/schematic/R.h": "#pragma once\n",
    "model/ui/U.h": "#pragma once\n",
    "model/Tables.h": "#pragma once\n",
    "bench/workload/G.h": "#pragma once\n",
    "qt/QtWidgets/QWidget": "#pragma once\n",
    "qt/QtCore/QString": "#pragma once\n",
}


def run(sources):
    """Exit code and output of the check on BASE plus sources, each source a translation unit."""
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.realpath(tmp)
        write_tree(root, {**BASE, **sources})
        build = os.path.join(root, "build")
        os.makedirs(build)
        flags = [f"-I{root}", f"-I{root}/shell", f"-I{root}/qt/QtWidgets", f"-I{root}/qt/QtCore", f"-I{root}/qt"]
        commands = [{"directory": build, "file": os.path.join(root, path),
                     "command": " ".join([CXX, "-std=c++20", *flags, "-o", "x.o", "-c", os.path.join(root, path)])}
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
             "via platform/system/Y.h"),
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
             "the shipped program opens test support \"platform/testing/T.h\""),
            ("shell/X.cpp", '#include "bench/workload/G.h"\n', "shell/X.cpp",
             "the shipped program opens test support \"bench/workload/G.h\""),
        ]
        for path, text, where, fault in cases:
            with self.subTest(path=path, text=text):
                code, out = run({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)
                self.assertTrue(out.startswith(where + ": "), out)

    def test_a_broken_translation_unit_is_a_fault_not_a_pass(self):
        code, out = run({"shell/X.cpp": '#include "shell/Missing.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("the preprocessor failed", out)


if __name__ == "__main__":
    unittest.main()
