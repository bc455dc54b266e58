/*
 * Turns an ExportTable, already flattened into rows of text and numbers, into one of three file
 * forms, each built as one QString and returned as UTF-8 bytes. exportBytes picks the writer by
 * ExportFormat, and formatForFileName turns a file name's suffix into a format beforehand. Each
 * writer escapes cell text for its own syntax through the local helpers, and withHeader adds the
 * captions as a first row.
 */
#include "TableExport.h"

#include <QFileInfo>

namespace treetable {

ExportFormat formatForFileName(const QString &fileName)
{
    // The suffix is compared in lower case, so "Report.HTM" gives HTML.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return ExportFormat::Html;
    // A name ending in .xls also gets the spreadsheet XML form.
    if (suffix == QLatin1String("xml") || suffix == QLatin1String("xls"))
        return ExportFormat::SpreadsheetXml;
    // Any other suffix, or none, falls back to CSV.
    return ExportFormat::Csv;
}

namespace {

QString csvField(const QString &text)
{
    // A field is quoted only if it holds the separator, a quote or a line break.
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Quotes inside a field are doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString xmlText(const QString &text)
{
    QString out = text.toHtmlEscaped();
    // toHtmlEscaped leaves line breaks alone; as character references they survive inside the
    // sheet-name attribute as well as in cell data.
    out.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    out.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    return out;
}

} // namespace

QByteArray toCsv(const ExportTable &table, bool withHeader)
{
    // The byte-order mark goes first so readers detect UTF-8.
    QString out = QStringLiteral("\xFEFF");
    auto line = [&out](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted.append(csvField(f));
        // Rows end with CRLF whatever the platform.
        out += quoted.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    };
    if (withHeader)
        line(table.captions);
    for (const auto &row : table.rows) {
        QStringList fields;
        for (const ExportCell &cell : row)
            fields.append(cell.text);
        line(fields);
    }
    return out.toUtf8();
}

QByteArray toHtml(const ExportTable &table, bool withHeader)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                  table.title.toHtmlEscaped() + QStringLiteral("</title></head><body>\n");
    if (!table.title.isEmpty())
        out += QStringLiteral("<h3>") + table.title.toHtmlEscaped() + QStringLiteral("</h3>\n");
    out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n");
    if (withHeader) {
        out += QStringLiteral("<tr>");
        for (const QString &caption : table.captions)
            out += QStringLiteral("<th>") + caption.toHtmlEscaped() + QStringLiteral("</th>");
        out += QStringLiteral("</tr>\n");
    }
    for (const auto &row : table.rows) {
        out += QStringLiteral("<tr>");
        for (const ExportCell &cell : row) {
            QString text = cell.text.toHtmlEscaped();
            // Line breaks inside a cell become HTML line breaks instead of collapsing into a
            // space.
            text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            // Number cells are right-aligned, but their text is still the formatted display text.
            out += (cell.isNumber ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>")) + text +
                   QStringLiteral("</td>");
        }
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body></html>\n");
    return out.toUtf8();
}

QByteArray toSpreadsheetXml(const ExportTable &table, bool withHeader)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<?mso-application progid=\"Excel.Sheet\"?>\n"
                                 "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                                 " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                                 "<Worksheet ss:Name=\"");
    // A title longer than 31 characters is cut to 31 for the sheet name; an empty title gets a
    // fixed sheet name.
    out += xmlText(table.title.isEmpty() ? QStringLiteral("Лист1") : table.title.left(31));
    out += QStringLiteral("\">\n<Table>\n");
    if (withHeader) {
        out += QStringLiteral("<Row>");
        for (const QString &caption : table.captions)
            out +=
                QStringLiteral("<Cell><Data ss:Type=\"String\">") + xmlText(caption) + QStringLiteral("</Data></Cell>");
        out += QStringLiteral("</Row>\n");
    }
    for (const auto &row : table.rows) {
        out += QStringLiteral("<Row>");
        for (const ExportCell &cell : row) {
            if (cell.isNumber)
                out += QStringLiteral("<Cell><Data ss:Type=\"Number\">") + QString::number(cell.number, 'g', 17) +
                       QStringLiteral("</Data></Cell>");
            else
                out += QStringLiteral("<Cell><Data ss:Type=\"String\">") + xmlText(cell.text) +
                       QStringLiteral("</Data></Cell>");
        }
        out += QStringLiteral("</Row>\n");
    }
    out += QStringLiteral("</Table>\n</Worksheet>\n</Workbook>\n");
    return out.toUtf8();
}

QByteArray exportBytes(const ExportTable &table, ExportFormat format, bool withHeader)
{
    switch (format) {
    case ExportFormat::Html:
        return toHtml(table, withHeader);
    case ExportFormat::SpreadsheetXml:
        return toSpreadsheetXml(table, withHeader);
    // ByName also lands here as CSV; exportData resolves it from the file name before calling.
    default:
        return toCsv(table, withHeader);
    }
}

} // namespace treetable
