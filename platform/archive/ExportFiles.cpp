/*
 * Turns a TableData (a title, a header row and rows of text cells) into a spreadsheet, CSV, HTML
 * or PDF file, and fills an HTML report template that is then printed to PDF. The HTML and PDF
 * outputs share tableHtml and pageHtml. The PDF is rendered into memory first, so every format
 * ends in the same classlib::writeFileAtomically call. Every cell, title and report value goes
 * through xmlEscape before it enters markup. confinedPath stands apart: it resolves a name under a
 * root folder and refuses any name that could leave it.
 */
#include "ExportFiles.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace archive {

namespace {

// Qt's HTML escaping covers the characters that matter in both the HTML pages and the XML
// spreadsheet: ampersand, both angle brackets and the double quote.
QString xmlEscape(const QString &s)
{
    return s.toHtmlEscaped();
}

QString csvField(const QString &s)
{
    // Semicolon is the field separator, so a field with a semicolon, a double quote or a line
    // break is wrapped in quotes with its quotes doubled: a;"b becomes "a;""b". Any other field
    // goes out unchanged.
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')))
        return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

QString tableHtml(const TableData &t)
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<tr>");
    for (const QString &h : t.headers)
        html += QStringLiteral("<th>") + xmlEscape(h) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const QStringList &row : t.rows) {
        html += QStringLiteral("<tr>");
        for (const QString &cell : row)
            html += QStringLiteral("<td>") + xmlEscape(cell) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

QString pageHtml(const TableData &t)
{
    // The two-argument arg replaces %1 and %2 in a single pass, so a title that itself contains %2
    // is not replaced by the table.
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\"><title>%1</title></head><body><h3>%1</h3>\n%2</body></html>\n")
        .arg(xmlEscape(t.title), tableHtml(t));
}

QByteArray spreadsheet(const TableData &t)
{
    // The worksheet name is cut to 31 characters, the longest a sheet name may be in the
    // spreadsheet format. An empty title falls back to a fixed name.
    QString x =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                       "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                       "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                       "<Worksheet ss:Name=\"%1\"><Table>\n")
            .arg(xmlEscape(t.title.isEmpty() ? QStringLiteral("Архив") : t.title.left(31)));
    QLocale russian(QLocale::Russian, QLocale::Russia);
    // With group separators rejected, a text that holds one stays a String cell. A text such as
    // 3,5 parses to 3.5 and is written with a point.
    russian.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    auto row = [&](const QStringList &cells) {
        x += QStringLiteral("<Row>");
        for (const QString &c : cells) {
            // Values are shown with the Russian decimal comma; the sheet takes its numbers
            // with a point.
            bool number = false;
            const double value = russian.toDouble(c, &number);
            // Seventeen significant digits let the sheet read back the same double. The header row
            // goes through the same test, so a numeric header also becomes a Number cell.
            x += QStringLiteral("<Cell><Data ss:Type=\"%1\">%2</Data></Cell>")
                     .arg(number ? QStringLiteral("Number") : QStringLiteral("String"),
                          number ? QString::number(value, 'g', 17) : xmlEscape(c));
        }
        x += QStringLiteral("</Row>\n");
    };
    row(t.headers);
    for (const QStringList &r : t.rows)
        row(r);
    x += QStringLiteral("</Table></Worksheet>\n</Workbook>\n");
    return x.toUtf8();
}

bool writePdf(const QString &html, const QString &fileName, QString *error)
{
    // The PDF is made in memory and then saved like every other file, so a full disk leaves
    // the old file as it was.
    QBuffer pdf;
    // The writer's block ends before pdf.data() is read, so all of its output is in the buffer by
    // then.
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(96);
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(&writer);
    }
    return classlib::writeFileAtomically(fileName, pdf.data(), error);
}

} // namespace

bool exportTable(const TableData &table, ExportFormat format, const QString &fileName, QString *error)
{
    // Missing parent folders are created before any format is written. mkpath's own result is not
    // checked.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    switch (format) {
    case ExportFormat::Spreadsheet:
        return classlib::writeFileAtomically(fileName, spreadsheet(table), error);
    case ExportFormat::Csv: {
        QString csv;
        auto line = [&](const QStringList &cells) {
            QStringList fields;
            for (const QString &c : cells)
                fields << csvField(c);
            csv += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        };
        line(table.headers);
        for (const QStringList &r : table.rows)
            line(r);
        // Lines end in CRLF, and the byte-order mark marks the text as UTF-8 for programs that
        // open CSV files.
        return classlib::writeFileAtomically(fileName, "\xEF\xBB\xBF" + csv.toUtf8(), error);
    }
    case ExportFormat::Html:
        return classlib::writeFileAtomically(fileName, pageHtml(table).toUtf8(), error);
    case ExportFormat::Pdf:
        return writePdf(pageHtml(table), fileName, error);
    }
    // Reached only for a value outside the four enumerators, for example one cast from an
    // out-of-range integer.
    if (error)
        *error = QStringLiteral("Неизвестный формат экспорта");
    return false;
}

QString fillReportTemplate(const QString &templateText, const TableData &table, const QMap<QString, QString> &values)
{
    QString out = templateText;
    // The table goes in first as raw HTML; the title and every value are escaped. Values are
    // replaced in the QMap's key order, and each key is matched literally as {{key}}.
    out.replace(QStringLiteral("{{table}}"), tableHtml(table));
    out.replace(QStringLiteral("{{title}}"), xmlEscape(table.title));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out.replace(QStringLiteral("{{%1}}").arg(it.key()), xmlEscape(it.value()));
    return out;
}

bool buildReport(const QString &templateFile, const TableData &table, const QMap<QString, QString> &values,
                 const QString &pdfFile, QString *error)
{
    QByteArray bytes;
    if (!classlib::readProjectFile(templateFile, &bytes, error))
        return false;
    // The template bytes are decoded as UTF-8.
    const QString html = fillReportTemplate(QString::fromUtf8(bytes), table, values);
    QDir().mkpath(QFileInfo(pdfFile).absolutePath());
    return writePdf(html, pdfFile, error);
}

std::optional<QString> confinedPath(const QString &root, const QString &name)
{
    if (root.isEmpty() || name.trimmed().isEmpty() || name.contains(QChar(0)))
        return std::nullopt;
    // Backslashes become slashes first, so a .. segment is found whichever separator the name
    // uses.
    QString normalized = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &part : normalized.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return std::nullopt;
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    const QString full =
        QDir::cleanPath(QDir::isAbsolutePath(normalized) ? normalized : base + QLatin1Char('/') + normalized);
    // The added slash stops a sibling such as /data2 from passing for root /data. It also refuses
    // a name that resolves to the root itself, such as ".". The comparison is case-sensitive.
    // Example: root /srv/p with name rep\a.pdf gives /srv/p/rep/a.pdf.
    if (!full.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return full;
}

} // namespace archive
