#pragma once
// The filter text of the operational log ("SQLFiltr"), which comes from project files, read
// by a whitelist grammar and turned into a parameterised WHERE clause: no text of the filter
// ever reaches the database as SQL.
//
//   filter     := [ or ]
//   or         := and { "or" and }
//   and        := not { "and" not }
//   not        := "not" not | "(" or ")" | comparison
//   comparison := column op literal
//   op         := "=" | "<>" | "!=" | "<" | "<=" | ">" | ">=" | "like" (text columns only)
//   column     := a known column name, bare or in double quotes, any letter case
//   literal    := integer | decimal | 'text' ('' inside for a quote)
//
// Numeric columns take integers within their stored type (Id 64-bit, the others 32-bit),
// text columns take text, and the date-time columns ("DateTime", "KvitDateTime") the class
// library's number of days or a text such as '2026-12-13 21:27' or '13.12.2026 21:27:26', read
// as the reader reads times (shiftDateTime). Anything else (another name, a semicolon, a
// comment, a function, a subquery) makes the whole filter invalid, and so does a filter of more
// than kMaxFilterComparisons comparisons: the databases refuse statements that deep or long.

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace archive {

inline constexpr int kMaxFilterComparisons = 256;

struct CompiledFilter {
    bool valid = true;
    // Empty for "no restriction"; otherwise an expression with "?" placeholders.
    QString where;
    QVariantList params;
    // Why the text was refused (for the log line).
    QString error;
};

CompiledFilter compileLogFilter(const QString &text, bool shiftDateTime = false);
// The column names the grammar knows, as written in filters.
QStringList logFilterColumns();

} // namespace archive
