/*
 * Tests the OPC name helpers against an alias table installed in the services registry. The
 * helpers split a leading "[alias]" off a name, join a parent and a child with ".." climbs and
 * absolute restarts, make names absolute or relative, parse "(a,b)" argument lists, fill "%n"
 * placeholders and strip braces. Each alias is added with its own separator, so the cases with
 * zovOpcTavrin join with ':' and the others with a backslash. The fixture keeps the lookup it
 * replaces and puts it back in TearDown.
 */
#include "opccore/model/zovOpcNames.h"
#include "platform/classlib/Services.h"

#include <gtest/gtest.h>

namespace {

// Three aliases as a project has them: the default one with "\", one with ":".
class OpcNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_aliases.add(QStringLiteral("zovOpcModel"), QLatin1Char('\\'));
        m_aliases.add(QStringLiteral("zovOpcTavrin"), QLatin1Char(':'));
        m_aliases.add(QStringLiteral("Model"), QLatin1Char('\\'));
        // Taken before set, so that TearDown restores whatever lookup was registered before this
        // test.
        m_previous = opcAliasLookup();
        classlib::services().set<const TzovOpcAliasLookup>(&m_aliases);
    }
    void TearDown() override { classlib::services().set<const TzovOpcAliasLookup>(m_previous); }

    // The constructor argument names the default alias, which an empty "[]" or a missing alias
    // resolves to.
    TzovOpcAliasTable m_aliases{QStringLiteral("zovOpcModel")};
    const TzovOpcAliasLookup *m_previous = nullptr;
};

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST_F(OpcNames, StrippingSplitsOffTheLeadingAliasOnly)
{
    // The alias ends at the first ']' ("[a]]b" gives "a" and "]b"). A '[' that is not first, or
    // one that is never closed, gives no alias, and the whole name becomes the rest.
    const struct {
        const char *name, *alias, *rest;
    } cases[] = {
        {"[]A", "", "A"},
        {"[Model]A\\B", "Model", "A\\B"},
        {"[a]]b", "a", "]b"},
        {"A[Model]B", "", "A[Model]B"},
        {"[Model A", "", "[Model A"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        // Both outputs start as "old", so every case also proves that they are overwritten, even
        // with no alias.
        QString alias = QStringLiteral("old"), rest = QStringLiteral("old");
        OpcNameStripping(q(c.name), alias, rest);
        EXPECT_EQ(alias, q(c.alias)) << c.name;
        EXPECT_EQ(rest, q(c.rest)) << c.name;
    }
}

TEST_F(OpcNames, ConcatenateContinuesClimbsAndRestarts)
{
    // A child rest that starts with the separator restarts from the root. Each leading ".." plus
    // one more character removes a parent segment. Example: "A\\B\\X" + "..\\..\\B\\C\\D" drops X
    // and B, leaving "A", then appends "B\\C\\D". Climbing past the root leaves nothing ("A" +
    // "..\\..\\C" gives "C"). final drops only a leading backslash, also one that separates an
    // alias from the rest.
    const struct {
        const char *parent, *child;
        bool final;
        const char *expected;
    } cases[] = {
        {"A\\B", "C", false, "A\\B\\C"},
        {"A\\B\\X", "..\\..\\B\\C\\D", false, "A\\B\\C\\D"},
        {"A\\B", "\\Q\\R", false, "\\Q\\R"},
        {"A\\B", "\\Q\\R", true, "Q\\R"},
        {"[Model]A", "B", false, "[Model]A\\B"},
        {"A", "..\\..\\C", false, "C"},
        {"A\\B", "..\\C", false, "A\\C"},
        {"A\\B", "..XC", false, "A\\C"}, // any third character completes a climb
        {"A", "..", false, "A\\.."},     // two full stops alone are a segment
        {"\\A", "B", true, "A\\B"},
        {"\\A", "B", false, "\\A\\B"},
        // one side empty: the other one, only a leading backslash dropped when final
        {"", "\\A", true, "A"},
        {"", "\\A", false, "\\A"},
        {"\\A", "", true, "A"},
        {"[zovOpcTavrin]:A", "", true, "[zovOpcTavrin]:A"},
        // another separator: final drops a leading backslash, never a leading ":"
        {"[zovOpcTavrin]:S", "A", true, "[zovOpcTavrin]:S:A"},
        {"[zovOpcTavrin]\\S", "A", true, "[zovOpcTavrin]S:A"},
        {"[zovOpcTavrin]S:T", "..:U", false, "[zovOpcTavrin]S:U"},
        {"[zovOpcTavrin]S", "\\X", false, "[zovOpcTavrin]S:\\X"},
        // the parent's prefix stays, also for an absolute or empty child rest
        {"[zovOpcTavrin]S", ":Q:R", true, "[zovOpcTavrin]Q:R"},
        {"[zovOpcTavrin]S", ":Q:R", false, "[zovOpcTavrin]:Q:R"},
        {"[zovOpcTavrin]", "A:B", false, "[zovOpcTavrin]A:B"},
        {"[Model]A\\B", "[Model]", false, "[Model]A\\B"},
        {"[]A", "B", false, "[]A\\B"},
        // the child may name the parent's alias in any letter case, or the default one
        {"[Model]A", "[MODEL]B", false, "[Model]A\\B"},
        {"A", "[zovOpcModel]B", false, "A\\B"},
        // no name: unknown alias, or a child that switches alias
        {"[Model]A", "[zovOpcTavrin]B", false, ""},
        {"[Nope]A", "B", false, ""},
        {"A", "[Nope]B", false, ""},
        {"[zovOpcTavrin]A", "[]B", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpcNameConcatenateOpcNames(q(c.parent), q(c.child), c.final), q(c.expected))
            << c.parent << " + " << c.child << (c.final ? " (final)" : "");
}

// Each step joins with final off and only the last one with final on. Example: ":S" + "F1" gives
// ":S:F1", "..:F2" climbs to ":S:F2", "I" appends, and the final step keeps the leading ':'. A
// one-name list still gets the final treatment, and an empty list gives a null string.
TEST_F(OpcNames, ConcatenateChainFinalOnlyAtTheEnd)
{
    EXPECT_EQ(OpcNameConcatenateOpcNames(QStringList{q("[zovOpcTavrin]:S"), q("F1"), q("..:F2"), q("I")}),
              q("[zovOpcTavrin]:S:F2:I"));
    EXPECT_EQ(OpcNameConcatenateOpcNames(QStringList{q("\\S"), q("F"), q("I")}), q("S\\F\\I"));
    EXPECT_EQ(OpcNameConcatenateOpcNames(QStringList{q("\\A")}), q("A"));
    EXPECT_EQ(OpcNameConcatenateOpcNames(QStringList{}), QString());
    // A failed step spoils the whole chain instead of restarting it from the later names.
    EXPECT_EQ(OpcNameConcatenateOpcNames(QStringList{q("[Model]A"), q("[zovOpcTavrin]B"), q("C")}), QString());
}

// With no lookup registered no alias resolves, not even the default one, so a join that needs a
// separator fails. An empty parent still gives the child back as it is.
TEST_F(OpcNames, WithoutAliasesNothingCombines)
{
    classlib::services().set<const TzovOpcAliasLookup>(nullptr);
    EXPECT_EQ(OpcNameConcatenateOpcNames(q("A"), q("B"), false), QString());
    EXPECT_EQ(OpcNameConcatenateOpcNames(q(""), q("B"), false), q("B"));
    EXPECT_EQ(OpcNameSetAbsolute(q("A")), QString());
}

TEST_F(OpcNames, SetAbsolute)
{
    // The separator of the name's alias is put after any prefix. "[]" is dropped and the default
    // alias's backslash is used. An unknown alias gives an empty string. "[A" has no closing ']',
    // so the whole text gets a backslash. The alias is matched ignoring case, but the prefix keeps
    // the case it was written in.
    const struct {
        const char *name, *expected;
    } cases[] = {
        {"A\\B", "\\A\\B"},
        {"\\A", "\\A"},
        {"", "\\"},
        {"[]A", "\\A"},
        // The alias is kept: the name must not move to the default alias.
        {"[zovOpcTavrin]S:T", "[zovOpcTavrin]:S:T"},
        {"[zovOpcTavrin]:S", "[zovOpcTavrin]:S"},
        {"[zovOpcTavrin]", "[zovOpcTavrin]:"},
        {"[zovopctavrin]S", "[zovopctavrin]:S"},
        {"[Nope]A", ""},
        {"[A", "\\[A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpcNameSetAbsolute(q(c.name)), q(c.expected)) << c.name;
}

// findOpcAlias compares names ignoring case, also in Cyrillic, and of two such entries it returns
// the later one. An empty name looks up the current default name, so found() fails once that name
// is not in the table.
TEST_F(OpcNames, AliasTableMatchesCaseInsensitivelyLaterEntryWins)
{
    TzovOpcAliasTable table(QStringLiteral("Default"));
    table.add(QStringLiteral("Default"), QLatin1Char('\\'));
    table.add(QStringLiteral("Линия"), QLatin1Char(':'));
    table.add(QStringLiteral("ЛИНИЯ"), QLatin1Char('/'));
    EXPECT_EQ(table.findOpcAlias(QStringLiteral("линия")).separator, QLatin1Char('/'));
    EXPECT_EQ(table.findOpcAlias(QString()).key, table.findOpcAlias(QStringLiteral("DEFAULT")).key);
    EXPECT_FALSE(table.findOpcAlias(QStringLiteral("Other")).found());
    table.setDefaultAliasName(QStringLiteral("Missing"));
    EXPECT_FALSE(table.findOpcAlias(QString()).found());
}

TEST_F(OpcNames, ArgumentListsAndPlaceholders)
{
    // A list needs a parenthesis at each end once the outer blanks are trimmed. Arguments keep
    // their own blanks. An empty argument between commas is kept, but one trailing comma adds
    // none: "(a,b,)" gives two arguments and "(,)" gives one empty one. "()" is not a list. On
    // false the output is left untouched.
    const struct {
        const char *text;
        bool isList;
        QStringList arguments;
    } lists[] = {
        {"( a , b )", true, {q(" a "), q(" b ")}},
        {"  (x)\t", true, {q("x")}},
        {"(a,,b)", true, {q("a"), q(""), q("b")}},
        {"(a,b,)", true, {q("a"), q("b")}},
        {"(,)", true, {q("")}},
        {"()", false, {q("untouched")}},
        {"(a", false, {q("untouched")}},
        {"a,b", false, {q("untouched")}},
        {"", false, {q("untouched")}},
    };
    for (const auto &c : lists) {
        QStringList arguments{q("untouched")};
        EXPECT_EQ(parseFormatArguments(q(c.text), arguments), c.isList) << c.text;
        EXPECT_EQ(arguments, c.arguments) << c.text;
    }

    const QStringList ten{q("a"), q("b"), q("c"), q("d"), q("e"), q("f"), q("g"), q("h"), q("i"), q("j")};
    // Arguments are trimmed before use. Only the first occurrence of each %n is replaced, and a %n
    // with no argument stays. The arguments are applied one at a time in order, so in "P%10" the
    // first argument turns "%1" into "a", which leaves "Pa0" and no "%10" for the tenth argument.
    const struct {
        const char *name;
        QStringList arguments;
        const char *expected;
    } formats[] = {
        {"%1\\%2", {q(" a "), q("\tb ")}, "a\\b"},
        {"%2-%1", {q("x"), q("y")}, "y-x"},
        {"%1\\%1", {q("x")}, "x\\%1"},
        {"%1\\%3", {q("x")}, "x\\%3"},
        {"P%10", ten, "Pa0"},
        {"%1", {q("%2"), q("z")}, "z"}, // later arguments see what earlier ones put in
        {"A", {}, "A"},
    };
    for (const auto &c : formats)
        EXPECT_EQ(formatEndOpcName(q(c.name), c.arguments), q(c.expected)) << c.name;
}

TEST_F(OpcNames, RelativeNames)
{
    // The result climbs with one ".." for each base segment that is not shared, then descends.
    // Segments are compared whole, so "AB\\C" from "A" climbs. An equal name, an empty base or an
    // absolute full name gives the full name unchanged.
    const struct {
        const char *full, *base;
        char sep;
        const char *expected;
    } cases[] = {
        {"A\\B\\C", "A\\B", '\\', "C"},
        {"A\\B\\C\\D", "A\\B\\X", '\\', "..\\..\\B\\C\\D"},
        {"X\\Y", "A\\B", '\\', "..\\..\\X\\Y"},
        {"A\\B", "A\\B", '\\', "A\\B"},
        {"A\\B", "", '\\', "A\\B"},
        {"AB\\C", "A", '\\', "..\\AB\\C"},
        {"S:F:I", "S:F", ':', "I"},
        {"S:G", "S:F", ':', "..:G"},
        // an ancestor of the base: climbing out completely, then down again
        {"A", "A\\B", '\\', "..\\..\\A"},
        // an absolute name leads to itself from any base
        {"\\A\\B", "\\C", '\\', "\\A\\B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalculateRelativeOpcName(q(c.full), q(c.base), QLatin1Char(c.sep)), q(c.expected))
            << c.full << " from " << c.base;
}

// Continuing a base with a name made relative to it gives the name back, for every pair of
// a small space of names (but a name and itself).
TEST_F(OpcNames, RelativeNameContinuedFromItsBaseGivesTheNameBack)
{
    // The names are built from the segments A, B and AB at depths one to three (3+9+27=39), each
    // also with a leading separator, plus the empty name: 79 names in all. That gives 78 full
    // names times 79 bases, less the 78 equal pairs, which is 6084 checks for each separator.
    for (QChar sep : {QLatin1Char('\\'), QLatin1Char(':')}) {
        const QString prefix = sep == QLatin1Char(':') ? q("[zovOpcTavrin]") : QString();
        QStringList names{QString()};
        QStringList level{QString()};
        for (int depth = 0; depth < 3; ++depth) {
            QStringList next;
            for (const QString &name : level)
                for (const char *segment : {"A", "B", "AB"})
                    next << (name.isEmpty() ? q(segment) : name + sep + q(segment));
            names += next;
            level = next;
        }
        // Iterates over a copy because names grows inside the loop.
        for (const QString &name : QStringList(names))
            if (!name.isEmpty())
                names << sep + name;

        int checked = 0;
        for (const QString &full : names) {
            if (full.isEmpty())
                continue;
            for (const QString &base : names) {
                if (base == full)
                    continue;
                const QString relative = CalculateRelativeOpcName(full, base, sep);
                // With ':' the base carries the alias prefix so that the join picks the colon.
                // With an empty base the parent is empty, so the join returns the relative name,
                // which is the full name itself, and no prefix is expected.
                const QString parent = base.isEmpty() ? QString() : prefix + base;
                const QString back = OpcNameConcatenateOpcNames(parent, relative, false);
                ASSERT_EQ(back, (base.isEmpty() ? QString() : prefix) + full)
                    << qPrintable(full) << " from " << qPrintable(base) << " via " << qPrintable(relative);
                ++checked;
            }
        }
        EXPECT_GT(checked, 5000);
    }
}

TEST(OpcNamesUnbrace, BracesAndBlanks)
{
    // Only text that is wholly in braces once trimmed loses them, together with the blanks outside
    // and inside the braces. Any other text comes back exactly as given, blanks included.
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"  { A\\B }  ", "A\\B"}, {"{A}", "A"}, {"{}", ""}, {"{A", "{A"}, {" A ", " A "}, {"x{A}", "x{A}"}, {"", ""},
    };
    for (const auto &c : cases) {
        QString result = QStringLiteral("old");
        UnbraceOpcName(QString::fromUtf8(c.text), result);
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.text;
    }
}
