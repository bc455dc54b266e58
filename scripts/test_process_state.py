#!/usr/bin/env python3
"""The process-wide state list: which declarations make data writable, and the comparison of
the list with the architecture page's table."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("process_state", os.path.join(HERE, "process-state.py"))
ps = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ps)

SOURCE = """
namespace {
const char *const kNames[] = {"a", "b"};
const char *gMessages[] = {"x", "y"};
const std::array<const char *, 2> kKinds = {"p", "q"};
int g_counter = 0;
QString g_lastName;
const QString kTitle = QStringLiteral("t");
constexpr int kLimit = 4;
const struct {
    const char *name;
    int type;
} kTypes[] = {{"I1", 1}};
}

int f()
{
    static const char *const captions[] = {"", "Имя"};
    static const struct {
        const char *text;
        int code;
    } codes[] = {{">", 1}};
    static const std::unordered_map<std::string_view, std::pair<int, const char *>> rules = {};
    static auto &metrics = *new QHash<QString, int>;
    static std::once_flag once;
    static const QRegularExpression re(QStringLiteral("x"));
    thread_local QString cache;
    return 0;
}

namespace {
using Init = void (*)(int, char **, char **);
__attribute__((section(".preinit_array"), used)) const Init kAtLoad = hold;
[[maybe_unused]] int g_marked = 0;
}
"""

# (symbol as nm shows it, whether it is writable state)
CASES = [
    ("(anonymous namespace)::kNames", False),
    ("(anonymous namespace)::gMessages", True),
    ("(anonymous namespace)::kKinds", False),
    ("(anonymous namespace)::g_counter", True),
    ("(anonymous namespace)::g_lastName", True),
    ("(anonymous namespace)::kTitle", False),
    ("(anonymous namespace)::kLimit", False),
    ("(anonymous namespace)::kTypes", False),
    ("f()::captions", False),
    ("f()::codes", False),
    ("f()::rules", False),
    ("f()::metrics", True),
    ("f()::once", True),
    ("f()::re", False),
    ("f()::cache", True),
    ("(anonymous namespace)::kAtLoad", False),
    ("(anonymous namespace)::g_marked", True),
]

PAGE = """# Architecture

## Process-wide state

| Where | What | Why it is process-wide |
|---|---|---|
| `a/One.cpp`, `Two.cpp`; `b/*` | `g_one`, `g_x` and things | reasons, naming `c/NotAFile.cpp` and `g_why` elsewhere |
| `d/Four.cpp` (`g_four`) | `t_four` | a second row |

## Diagnostics
"""


class ProcessState(unittest.TestCase):
    def test_only_data_that_can_change_is_state(self):
        ps.TEXTS["m/State.cpp"] = SOURCE
        for symbol, writable in CASES:
            with self.subTest(symbol=symbol):
                self.assertEqual(not ps.declared_const(symbol, "m/State.cpp", []), writable)

    def test_the_list_and_the_page_are_compared_both_ways(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = os.path.join(tmp, "architecture.md")
            with open(page, "w", encoding="utf-8") as f:
                f.write(PAGE)
            self.assertEqual(ps.table_paths(page), ["a/One.cpp", "a/Two.cpp", "b/*", "d/Four.cpp"])
            built = {"a/One.cpp", "a/Two.cpp", "b/X.cpp", "c/Three.cpp"}
            state = {"g_one": "a/One.cpp", "two()::x": "a/Two.cpp", "g_x": "b/X.cpp"}
            self.assertEqual(ps.check(state, built, page), [])
            # State in a file the table does not name.
            problems = ps.check({**state, "g_three": "c/Three.cpp"}, built, page)
            self.assertEqual(len(problems), 1)
            self.assertIn("c/Three.cpp: process-wide state the table of architecture.md does not list: g_three",
                          problems[0])
            # A named file without state, when its object is built; not when it is not.
            del state["two()::x"]
            self.assertEqual(len(ps.check(state, built, page)), 1)
            self.assertIn("a/Two.cpp: listed in the table", ps.check(state, built, page)[0])
            self.assertEqual(ps.check(state, built - {"a/Two.cpp"}, page), [])

    def test_the_house_names_of_a_row_are_its_files_variables(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = os.path.join(tmp, "architecture.md")
            with open(page, "w", encoding="utf-8") as f:
                f.write(PAGE)
            built = {"a/One.cpp", "a/Two.cpp", "b/X.cpp", "d/Four.cpp"}
            state = {"ns::(anonymous namespace)::g_one": "a/One.cpp", "two()::x": "a/Two.cpp",
                     "g_x": "b/X.cpp", "(anonymous namespace)::g_four": "d/Four.cpp", "f()::t_four": "d/Four.cpp"}
            self.assertEqual(ps.check(state, built, page), [])
            # A variable of the house's names that its row does not name; other names need not be.
            problems = ps.check({**state, "(anonymous namespace)::g_added": "a/Two.cpp",
                                 "(anonymous namespace)::cache": "a/Two.cpp"}, built, page)
            self.assertEqual(problems, ["a/Two.cpp: its row of the table of architecture.md does not name g_added"])
            # A name the row gives that its files no longer hold (renamed), not one of another row.
            renamed = {k: v for k, v in state.items() if "g_one" not in k}
            renamed["(anonymous namespace)::g_seen"] = "a/One.cpp"
            self.assertEqual(ps.check(renamed, built, page),
                             ["a/One.cpp: its row of the table of architecture.md does not name g_seen",
                              "a/One.cpp, a/Two.cpp, b/*: the table of architecture.md names g_one, which its "
                              "files do not hold"])

    def test_a_folder_without_the_programs_objects_fails(self):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "platform/classlib/CMakeFiles/classlib_tests.dir/tests"))
            with open(os.path.join(build, "platform/classlib/CMakeFiles/classlib_tests.dir/tests/T.cpp.o"), "w"):
                pass  # a test's object is not the program's
            checked = subprocess.run([sys.executable, os.path.join(HERE, "process-state.py"), "--check", build],
                                     capture_output=True, text=True)
            self.assertEqual(checked.returncode, 1)
            self.assertIn("no object of the shipped program in " + build, checked.stderr)


if __name__ == "__main__":
    unittest.main()
