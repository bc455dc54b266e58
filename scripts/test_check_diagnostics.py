#!/usr/bin/env python3
"""The diagnostics check on small source trees: each fault it must find, and what it leaves."""
import os
import tempfile
import unittest

from scripttree import run_check, write_tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-diagnostics.py")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, tree)
        p = run_check(SCRIPT, root)
        return p.returncode, p.stdout


class CheckDiagnostics(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run({
            "shell/A.cpp": 'Q_LOGGING_CATEGORY(lcA, "ulv.shell.a", QtWarningMsg)\n'
                           'void f() { qCWarning(lcA) << "x"; qCDebug(lcA, "%d", 1); }\n'
                           '// qWarning() in a comment\n/* qDebug("old") */\n'
                           'const char *t = "qWarning(";\n',
            # Tests and fuzz targets may print as they like.
            "shell/tests/T.cpp": 'void t() { qWarning() << "seen"; }\n',
            "fuzz/F.cpp": 'void g() { qDebug("x"); }\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_fault_is_named_with_its_line(self):
        cases = [
            ('void f()\n{\n    qWarning() << "x";\n}\n', "A.cpp:3: qWarning without a category"),
            ('void f() { qDebug("%d", 1); }\n', "A.cpp:1: qDebug without a category"),
            ('void f() { qInfo () << 1; }\n', "A.cpp:1: qInfo without a category"),
            ('void f() { qCritical("x"); }\n', "A.cpp:1: qCritical without a category"),
            ('Q_LOGGING_CATEGORY(lcA, "ulvenor.a", QtWarningMsg)\n', 'category "ulvenor.a" is not named ulv.<part>'),
            ('Q_LOGGING_CATEGORY(lcA, "ulv.a")\n', 'category "ulv.a" has no default level'),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                code, out = run({"editor/A.cpp": text})
                self.assertEqual(code, 1)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
