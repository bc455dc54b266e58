#!/usr/bin/env python3
"""Self-test of scripts/house-counts.py on a small fixture tree: what counts as reaching the
application object, how a class's member functions are counted, the limits and the page's
table."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "house-counts.py")

DESIGN = """
class TfrmOpcDesign : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int x READ x)
public:
    explicit TfrmOpcDesign(QWidget *aParent = nullptr);
    ~TfrmOpcDesign() override;
    int x() const { return m_x; }
    void select(const QString &aName);
    void select(int aIndex);
    std::function<void(int)> onChange;            // a member, not a function
    QList<QAction *> actions() const { return {}; }
Q_SIGNALS:
    void changed();
private:
    struct Row {
        void inner();                             // the nested class's, not its own
    };
    friend class Other;
    using Base = QWidget;
    int m_x = 0;
    QPointer<QWidget> m_w{nullptr};
};
"""


def put(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def tree(root, application_lines, design=DESIGN, config_functions=3, complexity_ifs=1):
    def put(rel, text):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    put("opccore/live/App.cpp", "\n".join(application_lines) + "\n")
    put("opccore/live/tests/AppTest.cpp", "void t() { gOpcApplication->Start(); }\n")
    put("designer/zovOpcDesign.h", design)
    put("editor/ConfigForm.h", "class TFormConfig : public QMainWindow {\npublic:\n" +
        "".join(f"    void f{i}();\n" for i in range(config_functions)) + "};\n")
    body = "".join(f"    if (a == {i}) return {i};\n" for i in range(complexity_ifs))
    put("platform/svgengine/Doc.cpp", f"int pick(int a)\n{{\n{body}    return -1;\n}}\n")
    put("docs/architecture.md", "# Map\n\n<!-- generated: house counts -->\n<!-- end generated: house counts -->\n")


def run(root, *args):
    return subprocess.run([sys.executable, SCRIPT, *args, root], capture_output=True, text=True)


class HouseCountsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_counts_code_that_reaches_the_object_not_comments_or_tests(self):
        tree(self.root, [
            "// gOpcApplication in a comment does not count",
            "TzovOpcApplication *a() { return gOpcApplication; }",
            "TzovOpcApplication *b() { return services().get<TzovOpcApplication>(); }",
            "TzovOpcNaming *c() { return services().get<TzovOpcNaming>(); }",
            "const char *d = \"gOpcApplication\";",
        ])
        out = run(self.root).stdout
        self.assertIn("application: 2 (limit 10) ok", out)
        self.assertIn("design: 7 (limit 30) ok", out)
        self.assertIn("svgengine: 2 (limit 40) ok", out)

    def test_a_quote_in_a_character_literal_hides_no_code(self):
        tree(self.root, [
            "bool q(QChar c) { return c == QLatin1Char('\"'); }",
            "auto *a = gOpcApplication;",
            "const qint64 day = 86'400'000; auto *b = gOpcApplication;",
        ])
        self.assertIn("application: 2 (limit 10) ok", run(self.root).stdout)

    def test_wrappers_of_the_object_and_what_goes_through_them(self):
        tree(self.root, [
            "TzovOpcApplication *application() { return gOpcApplication; }",
            "TzovOpcNaming *opcNaming()\n{\n    return services().get<TzovOpcNaming>();\n}",
            "TzovOpcCoreHost *opcCoreHost() { auto *h = services().get<TzovOpcCoreHost>(); return h ? h : &d; }",
            "KELMOND_EXPORT TzovOpcNaming *opcNaming();",          # a declaration
            "void f() { if (auto *n = opcNaming()) n->x(); }",      # fetches
            "void g() { application()->Start(); opcCoreHost()->y(); }",
            "void h() { ns::opcNaming()->x(); }",
            "void i() { auto *s = services().get<TzovOpcSvgAccess>(); s->z(); }",
            "void j() { other.opcNaming(); other->application(); }",  # members of others
            "void k() { if (!a) return; services().set<TzovOpcNaming>(nullptr); return; }",
            "TzovOpcApplication *made() { auto *a = services().get<TzovOpcApplication>(); a->x(); b(); return a; }",
        ])
        out = run(self.root).stdout
        self.assertRegex(out, r"wrappers: 3 \(limit \d+\) ok — application \(opccore/live/App.cpp:1\), "
                              r"opcNaming \(opccore/live/App.cpp:2\), opcCoreHost \(opccore/live/App.cpp:6\)\n")
        self.assertRegex(out, r"fetches: 4 \(limit \d+\) ok — opccore/live/App.cpp:8, opccore/live/App.cpp:9, "
                              r"opccore/live/App.cpp:10, opccore/live/App.cpp:11\n")

    def test_inherited_member_functions_of_the_trees_own_bases(self):
        design = DESIGN.replace("public QWidget {", "public QWidget, public TzovOpcDesignState {")
        design = design.replace("void select(int aIndex);", "void select(int aIndex);\n    void shared() override;")
        tree(self.root, ["auto *a = gOpcApplication;"], design=design)
        put(self.root, "designer/zovOpcDesignState.h", textwrap.dedent("""
            class TzovDesignBase {
            public:
                virtual ~TzovDesignBase() = default;
                int deep() const { return 1; }
            };
            class TzovOpcDesignState : public TzovDesignBase {
            public:
                TzovOpcDesignState() = default;
                TzovOpcDesignState(const TzovOpcDesignState &) = delete;
                TzovOpcDesignState &operator=(const TzovOpcDesignState &) = delete;
                virtual void shared();
                QObject *SelectedObj() const;
            protected:
                void initState(QObject *aOwner);
            private:
                void recordStep();
                QList<int> m_rows;
            };
        """))
        out = run(self.root).stdout
        self.assertIn("design: 8 (limit 30) ok", out)
        self.assertIn("design_inherited: 4 (limit 36) ok — SelectedObj, initState, recordStep, deep", out)
        self.assertIn("config_inherited: 0 (limit 0) ok", out)

    def test_write_then_check_and_a_stale_page_fails(self):
        tree(self.root, ["auto *a = gOpcApplication;"])
        self.assertEqual(run(self.root, "--check").returncode, 1)  # the table is empty
        self.assertEqual(run(self.root, "--write").returncode, 0)
        self.assertEqual(run(self.root, "--check").returncode, 0)
        with open(os.path.join(self.root, "opccore/live/App.cpp"), "a", encoding="utf-8") as f:
            f.write("auto *b = gOpcApplication;\n")
        checked = run(self.root, "--check")
        self.assertEqual(checked.returncode, 1)
        self.assertIn("--write", checked.stdout)

    def test_complexity_reads_nested_namespaces_and_export_macros_and_fails_on_what_it_cannot(self):
        tree(self.root, ["auto *a = gOpcApplication;"], complexity_ifs=1)
        ifs = "".join(f"    if (a == {i})\n        return {i};\n" for i in range(6))
        put(self.root, "platform/svgengine/Nested.cpp", textwrap.dedent("""\
            namespace svgengine::posters {
            namespace {
            int small() { return 0; }
            } // namespace

            int deep(int a)
            {
            """) + ifs + "    return -1;\n}\n} // namespace svgengine::posters\n")
        put(self.root, "platform/svgengine/Exported.h", textwrap.dedent("""\
            namespace svgengine {
            class SVGENGINE_EXPORT View {
            public:
                int pick(int a) const { if (a) return 1; if (a > 2) return 2; return a > 3 ? 3 : 4; }
            };
            } // namespace svgengine
            """))
        out = run(self.root).stdout
        self.assertIn("svgengine: 7 (limit 40) ok — platform/svgengine/Nested.cpp(6): svgengine::posters::deep", out)

        # A file whose functions pmccabe cannot follow fails the count, naming the file.
        put(self.root, "platform/svgengine/Hidden.h",
            "class SOME_MACRO Hidden {\npublic:\n    int f(int a) { if (a) return 1; return 0; }\n};\n")
        unread = run(self.root)
        self.assertNotEqual(unread.returncode, 0)
        self.assertIn("pmccabe measured no function of platform/svgengine/Hidden.h", unread.stderr)

        # No function at all is no figure either.
        for name in ("Doc.cpp", "Nested.cpp", "Exported.h", "Hidden.h"):
            os.remove(os.path.join(self.root, "platform/svgengine", name))
        put(self.root, "platform/svgengine/Names.h", "namespace svgengine {\nint count();\n}\n")
        empty = run(self.root, "--check")
        self.assertNotEqual(empty.returncode, 0)
        self.assertIn("pmccabe measured no function of platform/svgengine", empty.stderr)

    def test_each_limit_fails_the_check(self):
        tree(self.root, ["auto *a = gOpcApplication;"], config_functions=41)
        run(self.root, "--write")
        config = run(self.root, "--check")
        self.assertEqual(config.returncode, 1)
        self.assertIn("config: 41 (limit 40) ABOVE THE LIMIT", config.stdout)

        tree(self.root, ["auto *a = gOpcApplication;"], complexity_ifs=45)
        run(self.root, "--write")
        complex_ = run(self.root, "--check")
        self.assertEqual(complex_.returncode, 1)
        self.assertIn("svgengine: ", complex_.stdout)

        tree(self.root, [f"auto *a{i} = gOpcApplication;" for i in range(11)])
        run(self.root, "--write")
        reach = run(self.root, "--check")
        self.assertEqual(reach.returncode, 1)
        self.assertIn("application: 11 (limit 10) ABOVE THE LIMIT", reach.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=1)
