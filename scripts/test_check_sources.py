#!/usr/bin/env python3
"""The source-list check on small trees: an unlisted file, a source glob, and what counts as listed."""
import os
import tempfile
import unittest

from scripttree import run_check, write_tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-sources.py")


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, tree)
        p = run_check(SCRIPT, root)
        return p.returncode, p.stderr


class CheckSources(unittest.TestCase):
    def test_listed_in_every_accepted_form_passes(self):
        code, err = run({
            "CMakeLists.txt": "add_subdirectory(lib)\n",
            "lib/CMakeLists.txt": "ulv_library(lib STATIC\n  SOURCES\n    A.cpp A.h sub/B.cpp\n  DEPS x)\n"
                                  "add_executable(t ${PROJECT_SOURCE_DIR}/tool/T.cpp ${CMAKE_CURRENT_SOURCE_DIR}/C.cc)\n"
                                  "ulv_fuzz_target(reader DEPS lib SEEDS data/*)\n",
            "lib/A.cpp": "", "lib/A.h": "", "lib/sub/B.cpp": "", "tool/T.cpp": "", "lib/C.cc": "",
            "lib/reader_fuzz.cpp": "",
            "lib/tests/data/ignored.h": "", "build/gen/moc.cpp": "", "docs/example.cpp": "",
        })
        self.assertEqual((code, err), (0, ""))

    def test_faults_are_named(self):
        cases = [
            ({"lib/CMakeLists.txt": "add_library(lib A.cpp)\n", "lib/A.cpp": "", "lib/New.cpp": ""},
             "lib/New.cpp: not listed"),
            # A name in a comment does not list the file.
            ({"lib/CMakeLists.txt": "# New.h comes later\nadd_library(lib A.cpp)\n", "lib/A.cpp": "", "lib/New.h": ""},
             "lib/New.h: not listed"),
            ({"lib/CMakeLists.txt": "file(GLOB srcs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\nadd_library(lib ${srcs})\n",
              "lib/A.cpp": ""},
             "lib/CMakeLists.txt: globs for sources"),
        ]
        for tree, message in cases:
            with self.subTest(message=message):
                code, err = run(tree)
                self.assertEqual(code, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
