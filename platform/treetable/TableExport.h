#pragma once
// The table as text for export and printing, and its three file forms: CSV (semicolons,
// UTF-8 with a byte-order mark), HTML and spreadsheet XML.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace treetable {

struct ExportCell {
    QString text;
    bool isNumber = false;
    double number = 0;
};

struct ExportTable {
    QString title;
    QStringList captions;
    std::vector<std::vector<ExportCell>> rows;
};

// File form codes: 0 chooses by the file name's suffix.
enum class ExportFormat { ByName = 0, Csv = 1, Html = 2, SpreadsheetXml = 3 };

ExportFormat formatForFileName(const QString &fileName);
QByteArray toCsv(const ExportTable &table, bool withHeader);
QByteArray toHtml(const ExportTable &table, bool withHeader);
QByteArray toSpreadsheetXml(const ExportTable &table, bool withHeader);
QByteArray exportBytes(const ExportTable &table, ExportFormat format, bool withHeader);

} // namespace treetable
