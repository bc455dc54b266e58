/*
 * Loads and saves an XML document through pugixml while keeping its byte form. loadFromBytes notes
 * a UTF-8 BOM and the declared encoding, turns Windows-1251 or invalid UTF-8 into UTF-8 for the
 * parser, and refuses files nested deeper than kMaxDepth. m_encoding and m_bom, set on load,
 * decide in toBytes whether the UTF-8 that pugixml prints is re-encoded to Windows-1251 or given
 * its BOM back; save and saveAs pass those bytes to writeProjectFile.
 */
#include "XmlFile.h"

#include "AtomicFile.h"
#include "Encoding.h"
#include "FolderDoor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <sstream>

namespace classlib {

namespace {

// The parser's own descriptions are English; the engineer reads what went wrong in Russian.
QString parseProblem(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_ok:
        return QStringLiteral("нет ошибки");
    case pugi::status_file_not_found:
        return QStringLiteral("файл не найден");
    case pugi::status_io_error:
        return QStringLiteral("ошибка ввода-вывода");
    case pugi::status_out_of_memory:
        return QStringLiteral("недостаточно памяти");
    case pugi::status_internal_error:
        return QStringLiteral("внутренняя ошибка разбора");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("нераспознанный тег");
    case pugi::status_bad_pi:
        return QStringLiteral("ошибка в инструкции обработки или объявлении XML");
    case pugi::status_bad_comment:
        return QStringLiteral("ошибка в комментарии");
    case pugi::status_bad_cdata:
        return QStringLiteral("ошибка в разделе CDATA");
    case pugi::status_bad_doctype:
        return QStringLiteral("ошибка в объявлении типа документа");
    case pugi::status_bad_pcdata:
        return QStringLiteral("ошибка в тексте элемента");
    case pugi::status_bad_start_element:
        return QStringLiteral("ошибка в открывающем теге");
    case pugi::status_bad_attribute:
        return QStringLiteral("ошибка в атрибуте");
    case pugi::status_bad_end_element:
        return QStringLiteral("ошибка в закрывающем теге");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("закрывающий тег не соответствует открывающему (файл обрезан или испорчен)");
    case pugi::status_append_invalid_root:
        return QStringLiteral("недопустимый корневой узел");
    case pugi::status_no_document_element:
        return QStringLiteral("нет корневого элемента");
    }
    // Reached only for a status value the switch does not list.
    return QStringLiteral("ошибка разбора");
}

// Comments are kept so that a hand-annotated file survives being saved by the program.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;

// The encoding named in the XML declaration at the start of the bytes; empty when none.
QString declaredEncoding(const QByteArray &bytes, bool hasBom)
{
    // Only the first 256 bytes after any BOM are searched, and leading blanks before "<?xml" are
    // allowed.
    const QByteArray head = bytes.mid(hasBom ? 3 : 0, 256);
    if (!head.trimmed().startsWith("<?xml"))
        return QString();
    const int end = head.indexOf("?>");
    // Without "?>" in those bytes the whole head is searched; Latin-1 maps each byte to one
    // character, so the ASCII declaration reads correctly in any single-byte or UTF-8 file.
    const QString decl = QString::fromLatin1(end > 0 ? head.left(end) : head);
    static const QRegularExpression re(QStringLiteral(R"(encoding\s*=\s*["']([^"']*)["'])"));
    const auto m = re.match(decl);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Line and column of a character index in text.
void lineColumn(const QString &text, qsizetype index, int &line, int &column)
{
    line = 1;
    column = 1;
    // Lines and columns start at 1, a '\n' starts the next line at column 1, and an index past the
    // text stops at its end.
    for (qsizetype i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// Fills *error only when the caller asked for it and always returns false, so callers can return
// fail(...) directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Windows-1251 bytes of text; characters the code page lacks become character references,
// so nothing typed is lost in an older file.
QByteArray encode1251Xml(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        qsizetype len = 1;
        // A surrogate pair is taken as one character, so an unmappable one becomes a single
        // reference such as &#128512; for U+1F600, not two references to its halves.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        const QByteArray b = encodeWindows1251(QStringView(text).mid(i, len));
        // A lone "?" for a character other than '?' is taken to mean the code page lacks it; a
        // real '?' in the text stays as it is.
        if (b == "?" && cp != U'?')
            out += "&#" + QByteArray::number(uint(cp)) + ';';
        else
            out += b;
        i += len - 1;
    }
    return out;
}

struct StringWriter : pugi::xml_writer {
    std::string data;
    void write(const void *d, size_t size) override { data.append(static_cast<const char *>(d), size); }
};

} // namespace

int xmlNestingDepth(const pugi::xml_node &node, int limit)
{
    int depth = 0;
    int deepest = 0;
    pugi::xml_node n = node;
    while (n) {
        // depth is n's level below node, counting node as 1; returning once it passes limit bounds
        // the descent at limit + 1 levels.
        deepest = std::max(deepest, ++depth);
        if (deepest > limit)
            return deepest;
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            continue;
        }
        // With no child, climb until an ancestor below node has a next sibling, lowering depth at
        // each step; node's own siblings are never visited.
        while (n != node && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == node)
            break;
        n = n.next_sibling();
        // This --depth and the ++depth at the loop's top cancel, so a sibling gets its brother's
        // level: root 1, its children a and b both 2.
        --depth;
    }
    return deepest;
}

QString xmlText(const pugi::xml_attribute &attribute)
{
    return QString::fromUtf8(attribute.value());
}

QString xmlText(const pugi::xml_node &node)
{
    // child_value is the text of the first PCDATA or CDATA child, empty when there is none.
    return QString::fromUtf8(node.child_value());
}

QByteArray xmlUtf8(const QString &text)
{
    return text.toUtf8();
}

void XmlFile::clear()
{
    // m_path and m_indent are left as they were.
    m_doc.reset();
    m_encoding = QStringLiteral("UTF-8");
    m_bom = false;
}

bool XmlFile::load(const QString &path, QString *error)
{
    clear();
    m_path = path;
    QByteArray bytes;
    QString why;
    if (!readProjectFile(path, &bytes, &why))
        return fail(error, why);
    return loadFromBytes(bytes, path, error);
}

bool XmlFile::loadFromBytes(const QByteArray &bytes, const QString &fileName, QString *error)
{
    clear();
    m_path = fileName;
    const QString shown = QDir::toNativeSeparators(fileName);
    // A UTF-8 BOM is remembered so that toBytes writes it back.
    m_bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return fail(error, QStringLiteral("Ошибка чтения XML-файла %1: кодировка UTF-16 не поддерживается").arg(shown));
    const QString declared = declaredEncoding(bytes, m_bom);
    if (!declared.isEmpty() && !isKnownEncoding(declared))
        return fail(error,
                    QStringLiteral("Ошибка чтения XML-файла %1: неизвестная кодировка \"%2\"").arg(shown, declared));
    // A BOM overrides the declaration: such a file is written back as UTF-8, even if it declares
    // windows-1251.
    m_encoding = declared.isEmpty() ? QStringLiteral("UTF-8") : declared;
    if (m_bom)
        m_encoding = QStringLiteral("UTF-8");

    const QByteArrayView body = QByteArrayView(bytes).sliced(m_bom ? 3 : 0);
    // Valid UTF-8 is parsed as it is: decoding it and encoding it back would give the same
    // bytes, at the cost of two copies of the file.
    QByteArray utf8;
    QByteArrayView parsed = body;
    // Invalid UTF-8 also goes through decodeText with the chosen encoding, even when UTF-8 is
    // declared or nothing is, so pugixml always gets UTF-8.
    if (isWindows1251Name(m_encoding) || !body.isValidUtf8()) {
        utf8 = decodeText(body, m_encoding).toUtf8();
        parsed = utf8;
    }
    const pugi::xml_parse_result r =
        m_doc.load_buffer(parsed.data(), size_t(parsed.size()), kParseFlags, pugi::encoding_utf8);
    if (!r) {
        // Report the place in characters of the file, whatever its encoding.
        const QString text = QString::fromUtf8(parsed);
        // r.offset counts bytes of parsed; decoding only that prefix gives the character index,
        // e.g. byte offset 3 after "ж<" is character 2.
        const qsizetype charIndex = QString::fromUtf8(parsed.first(qsizetype(r.offset))).size();
        int line = 0, column = 0;
        lineColumn(text, charIndex, line, column);
        // The partial tree pugixml built is dropped, so a failed load leaves no nodes.
        m_doc.reset();
        return fail(error, QStringLiteral("Ошибка чтения XML-файла %1: %2 (строка %3, позиция %4, смещение %5)")
                               .arg(shown, parseProblem(r.status))
                               .arg(line)
                               .arg(column)
                               .arg(charIndex));
    }
    if (!m_doc.document_element())
        return fail(error, QStringLiteral("Ошибка чтения XML-файла %1: нет корневого элемента").arg(shown));
    // Unknown elements are kept and written back, so what cannot be written is not kept.
    if (xmlNestingDepth(m_doc.document_element(), kMaxDepth) > kMaxDepth) {
        m_doc.reset();
        return fail(error, QStringLiteral("Ошибка чтения XML-файла %1: вложенность элементов глубже %2 уровней")
                               .arg(shown)
                               .arg(kMaxDepth));
    }
    return true;
}

bool XmlFile::loadFromString(const QString &text, QString *error)
{
    // A copy, so that the fileName loadFromBytes reads is not the member it assigns.
    const QString path = m_path;
    const bool ok = loadFromBytes(text.toUtf8(), path, error);
    // Set even when parsing fails: the text in hand is UTF-8 whatever its declaration says, and
    // dropping the encoding attribute keeps the written declaration from naming another encoding.
    m_encoding = QStringLiteral("UTF-8");
    if (auto decl = m_doc.first_child(); decl.type() == pugi::node_declaration)
        decl.remove_attribute("encoding");
    return ok;
}

void XmlFile::setEncoding(const QString &encoding)
{
    m_encoding = encoding;
    // Only an existing declaration is updated; a document without one gets none and keeps being
    // written without one.
    if (auto decl = m_doc.first_child(); decl.type() == pugi::node_declaration) {
        auto a = decl.attribute("encoding");
        if (!a)
            a = decl.append_attribute("encoding");
        a.set_value(encoding.toUtf8().constData());
    }
}

QByteArray XmlFile::toBytes() const
{
    StringWriter w;
    // The declaration node, when the file had one, is written as it was read.
    m_doc.save(w, m_indent.toUtf8().constData(), pugi::format_default | pugi::format_no_declaration,
               pugi::encoding_utf8);
    // The Windows-1251 branch never adds a BOM, whatever m_bom holds.
    if (isWindows1251Name(m_encoding))
        return encode1251Xml(QString::fromUtf8(w.data.data(), qsizetype(w.data.size())));
    QByteArray out = QByteArray::fromStdString(w.data);
    if (m_bom)
        out.prepend("\xEF\xBB\xBF");
    return out;
}

QString XmlFile::toString() const
{
    StringWriter w;
    // Comments and processing instructions around the root are printed too; only the declaration
    // is skipped.
    for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling())
        if (n.type() != pugi::node_declaration)
            n.print(w, m_indent.toUtf8().constData(), pugi::format_default, pugi::encoding_utf8);
    return QString::fromUtf8(w.data.data(), qsizetype(w.data.size()));
}

bool XmlFile::save(QString *error)
{
    // A document that was never loaded or saved under a name, such as one filled by loadFromString
    // on a fresh object, has nowhere to go.
    if (m_path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя XML-файла"));
    return writeProjectFile(m_path, toBytes(), error);
}

bool XmlFile::saveAs(const QString &path, QString *error)
{
    // m_path moves to the new name only after the write succeeds, so a failed saveAs leaves save()
    // aimed at the old file.
    if (!writeProjectFile(path, toBytes(), error))
        return false;
    m_path = path;
    return true;
}

} // namespace classlib
