#pragma once
// Files the archive view writes: a table as a spreadsheet (SpreadsheetML 2003, which
// spreadsheet programs open as .xls), CSV, HTML or PDF, and reports built from an HTML
// template into PDF. File names that come from project files are confined to a root folder.

#include "ViewData.h"

#include <QMap>
#include <QString>

#include <optional>

namespace archive {

enum class ExportFormat { Spreadsheet = 0, Csv = 1, Html = 2, Pdf = 3 };

// Writes the table atomically; false with *error.
bool exportTable(const TableData &table, ExportFormat format, const QString &fileName, QString *error = nullptr);

// A report: the template's "{{name}}" fields are replaced by the values ("{{table}}" by the
// table as HTML, every value HTML-escaped), and the result is printed to a PDF file.
bool buildReport(const QString &templateFile, const TableData &table, const QMap<QString, QString> &values,
                 const QString &pdfFile, QString *error = nullptr);
QString fillReportTemplate(const QString &templateText, const TableData &table, const QMap<QString, QString> &values);

// The absolute path of `name` under `root`: a relative name is taken from the root, an
// absolute one must lie inside it; "..", NUL and an empty name are refused.
std::optional<QString> confinedPath(const QString &root, const QString &name);

} // namespace archive
