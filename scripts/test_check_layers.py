#!/usr/bin/env python3
"""The layering check on small source trees: each fault it must find, and a clean tree."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run({
            "platform/classlib/A.h": '#include <QString>\n',
            "components/basic/B.h": '#include "platform/classlib/A.h"\n',
            "opccore/model/M.h": '#include "platform/classlib/A.h"\n#include <QObject>\n',
            "opccore/live/L.h": '#include "opccore/model/M.h"\n#include <QWidget>\n',
            "shell/S.cpp": '#include "opccore/live/L.h"\n#include "S.h"\n',
            "designer/D.cpp": '#include "opccore/model/M.h"\n',
            "program/main.cpp": '#include "shell/S.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_upward_include_is_a_fault(self):
        cases = [
            ("platform/system/X.cpp", '#include "shell/S.h"\n', "platform includes the higher layer shell"),
            ("platform/archive/X.h", '#include "journals/J.h"\n', "platform includes the higher layer journals"),
            ("components/basic/X.h", '#include "opccore/model/M.h"\n', "components includes the higher layer opccore"),
            ("opccore/client/X.h", '#include "shell/S.h"\n', "opccore includes the higher layer shell"),
            ("designer/X.cpp", '#include "shell/S.h"\n', "designer includes the higher layer shell"),
            ("model/X.cpp", '#include "editor/E.h"\n', "model includes the higher layer editor"),
            ("opccore/model/X.h", '#include "opccore/live/L.h"\n', "opccore/model includes the higher part opccore/live"),
            ("opccore/model/X.h", '#include <QWidget>\n', "the binding model includes the widget header <QWidget>"),
            ("opccore/model/X.h", '#include <QtWidgets/QDialog>\n', "the binding model includes the widget header"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path, text=text):
                code, out = run({path: text})
                self.assertEqual(code, 1)
                self.assertIn(fault, out)
                self.assertTrue(out.startswith(path + ":1:"), out)


if __name__ == "__main__":
    unittest.main()
