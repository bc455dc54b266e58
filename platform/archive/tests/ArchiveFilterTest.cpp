/*
 * Checks the log filter compiler and the export path guard without any database. Accepted filter
 * texts must become a WHERE clause with ? placeholders plus a separate parameter list in
 * placeholder order. Texts outside the grammar, or numbers beyond a column's range, must come back
 * invalid with a message. The number of comparisons is capped at kMaxFilterComparisons.
 * confinedPath must map each name to a path under its root or refuse it.
 */
#include "platform/archive/ExportFiles.h"
#include "platform/archive/LogFilter.h"

#include <gtest/gtest.h>

using namespace archive;

TEST(LogFilter, AcceptedTextsBecomeParameterisedClauses)
{
    // Each case pairs an input text with the exact clause expected and its bound values in order.
    // An empty or blank text compiles to an empty clause with no parameters, meaning no filter.
    struct Case {
        const char *text;
        const char *where;
        QVariantList params;
    };
    const Case cases[] = {
        {"", "", {}},
        {"   ", "", {}},
        {"(\"Kvit\"=0)", "(kvit = ?)", {0}},
        {"(\"Category\" >= 1 and \"Category\" <= 3)", "(category >= ? AND category <= ?)", {1, 3}},
        {"kvit = 0 AND (category<>5 or not category >= 7)",
         "kvit = ? AND (category <> ? OR NOT category >= ?)",
         {0, 5, 7}},
        {"OPCName like 'Подстанция\\%'", "opc_name LIKE ?", {QStringLiteral("Подстанция\\%")}},
        {"Disp = 'O''Brien'", "disp = ?", {QStringLiteral("O'Brien")}},
        {"Value != -3", "value <> ?", {-3}},
        {"object_ = 'x'", "object = ?", {QStringLiteral("x")}},
        // Date-times become the stored milliseconds (UTC wall clock without shift).
        {"DateTime >= 46000.5", "time_ms >= ?", {qint64(1'765'281'600'000)}},
        {"\"KvitDateTime\" < '2025-12-09 12:00'", "kvit_time_ms < ?", {qint64(1'765'281'600'000)}},
        {"datetime > '09.12.2025 12:00:30'", "time_ms > ?", {qint64(1'765'281'630'000)}},
        // Each numeric column's own range: the id is 64-bit, the others 32-bit.
        {"Category = -2147483648", "category = ?", {qint64(-2147483648LL)}},
        {"Id = 4294967296", "id = ?", {qint64(4294967296LL)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const CompiledFilter f = compileLogFilter(QString::fromUtf8(c.text));
        // ASSERT returns from the whole test body on an invalid compile and prints the compiler's
        // message, so the clause check never runs on a failed result.
        ASSERT_TRUE(f.valid) << f.error.toStdString();
        EXPECT_EQ(f.where, QString::fromUtf8(c.where));
        // Values are compared as text, so the check holds on the value and not on the QVariant's
        // exact numeric type.
        ASSERT_EQ(f.params.size(), c.params.size());
        for (int i = 0; i < c.params.size(); ++i)
            EXPECT_EQ(f.params.at(i).toString(), c.params.at(i).toString());
    }
}

TEST(LogFilter, AnythingOutsideTheGrammarIsRefused)
{
    // Covers chained statements, SQL comments, tautologies, an unclosed quote or bracket, unknown
    // columns, a value of the wrong type for its column, subqueries, IN, function calls and a
    // trailing operator.
    const char *const refused[] = {
        "1=1; DROP TABLE oper_log",
        "Kvit = 0; DROP TABLE oper_log",
        "Kvit = 0 -- comment",
        "Kvit = 0 /* x */",
        "Disp = 'x' or '1'='1'",
        "Disp = 'unclosed",
        "Disp = \"Action\"",
        "Password = 'x'",
        "Category = '3'",
        "Action = 5",
        "Kvit = 0 or",
        "(Kvit = 0",
        "Kvit = (select 1)",
        "Kvit in (0, 1)",
        "lower(Disp) = 'a'",
        "Category like 3",
        "Kvit = 0 union select * from log_category",
        "\"Kvit\"=0 and 1",
        "DateTime = 'вчера'",
        "DateTime like '2025'",
        "KvitDateTime = Kvit",
        // Numbers outside the column's type would fail on one backend only.
        "Category = -2147483649",
        "Value > 2147483648",
        "Kvit = 1.5",
        "Id = 99999999999999999999",
        // A number of days beyond the years 1 to 9999 is no date (it overflowed the stored
        // milliseconds).
        "DateTime > 0555555555555555555",
        "DateTime < -700000",
        "KvitDateTime = 1e300",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        const CompiledFilter f = compileLogFilter(QString::fromUtf8(text));
        // A refusal needs both the invalid flag and a non-empty message to show the user.
        EXPECT_FALSE(f.valid);
        EXPECT_FALSE(f.error.isEmpty());
    }
}

TEST(LogFilter, TheNumberOfComparisonsIsBounded)
{
    // terms(n) joins n "Category = i" comparisons with "or", so it yields exactly n comparisons
    // and n parameters.
    auto terms = [](int n) {
        QStringList t;
        for (int i = 0; i < n; ++i)
            t << QStringLiteral("Category = %1").arg(i);
        return t.join(QStringLiteral(" or "));
    };
    // Exactly the cap is still accepted; one more, and far more, must fail.
    EXPECT_TRUE(compileLogFilter(terms(kMaxFilterComparisons)).valid);
    for (int n : {kMaxFilterComparisons + 1, 1000}) {
        const CompiledFilter f = compileLogFilter(terms(n));
        EXPECT_FALSE(f.valid) << n;
        // The message must name the cap itself, so the user sees the limit.
        EXPECT_TRUE(f.error.contains(QStringLiteral("больше %1 сравнений").arg(kMaxFilterComparisons)))
            << f.error.toStdString();
    }
}

TEST(ConfinedPath, NamesStayUnderTheirRoot)
{
    const QString root = QStringLiteral("/srv/exports");
    struct Case {
        const char *name;
        const char *expected; // nullptr: refused
    };
    // Backslashes count as separators, and an absolute name is accepted only inside the root.
    // "/srv/exports-other" shares the root's text prefix but is a sibling folder, so it is
    // refused, as are ".." escapes and an empty name.
    const Case cases[] = {
        {"day.xls", "/srv/exports/day.xls"},
        {"sub\\day.xls", "/srv/exports/sub/day.xls"},
        {"/srv/exports/a/b.pdf", "/srv/exports/a/b.pdf"},
        {"../etc/passwd", nullptr},
        {"a/../../x", nullptr},
        {"..\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"/srv/exports-other/x", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = confinedPath(root, QString::fromUtf8(c.name));
        if (c.expected)
            EXPECT_EQ(path.value_or(QString()), QString::fromUtf8(c.expected));
        else
            EXPECT_FALSE(path.has_value());
    }
    // A name with an embedded NUL character is refused.
    EXPECT_FALSE(confinedPath(root, QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
}
