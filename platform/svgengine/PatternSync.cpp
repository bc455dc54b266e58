// Synchronisation of a drawing's pattern copies with the pattern files. The drawing is not
// written back from the parsed tree: the new copies and definitions are spliced into the
// file's own text, so everything else (texts and the spaces between their spans, line
// breaks, the editor's attribute layout, comments) stays byte for byte as it was.

#include "platform/svgengine/PatternSync.h"
#include "platform/svgengine/SvgEngine.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

namespace svgengine {

namespace {

// Whitespace-only text is text: between two spans it is the space of the caption.
constexpr unsigned kParseFlags = pugi::parse_full | pugi::parse_ws_pcdata;

QString qs(const char *s)
{
    return QString::fromUtf8(s);
}

void renameIds(pugi::xml_node copy, const QString &prefix, QHash<QString, QString> &renamed)
{
    for (pugi::xml_node n = copy; n;) {
        if (n.type() == pugi::node_element) {
            pugi::xml_attribute id = n.attribute("id");
            if (id && *id.value()) {
                const QString nid = prefix + qs(id.value());
                renamed.insert(qs(id.value()), nid);
                id.set_value(nid.toUtf8().constData());
            }
        }
        // Depth-first walk restricted to the copy.
        if (n.first_child())
            n = n.first_child();
        else {
            while (n && n != copy && !n.next_sibling())
                n = n.parent();
            if (!n || n == copy)
                break;
            n = n.next_sibling();
        }
    }
}

void rewriteRefs(pugi::xml_node copy, const QHash<QString, QString> &renamed)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*#([^)\\s]+)\\s*\\)"));
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        for (pugi::xml_attribute a : n.attributes()) {
            QString v = qs(a.value());
            if (!v.contains(QLatin1Char('#')))
                continue;
            bool changed = false;
            if ((std::strcmp(a.name(), "xlink:href") == 0 || std::strcmp(a.name(), "href") == 0) &&
                v.startsWith(QLatin1Char('#')) && renamed.contains(v.mid(1))) {
                v = QLatin1Char('#') + renamed.value(v.mid(1));
                changed = true;
            } else {
                QString out;
                int last = 0;
                auto it = url.globalMatch(v);
                while (it.hasNext()) {
                    const auto m = it.next();
                    const QString id = m.captured(1);
                    out += v.mid(last, m.capturedStart() - last);
                    out += renamed.contains(id) ? QStringLiteral("url(#%1)").arg(renamed.value(id)) : m.captured(0);
                    if (renamed.contains(id))
                        changed = true;
                    last = m.capturedEnd();
                }
                out += v.mid(last);
                v = out;
            }
            if (changed)
                a.set_value(v.toUtf8().constData());
        }
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element)
                walk(c);
    };
    walk(copy);
}

void collectRefIds(pugi::xml_node n, QSet<QString> &ids)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*#([^)\\s]+)\\s*\\)"));
    for (pugi::xml_attribute a : n.attributes()) {
        const QString v = qs(a.value());
        if ((std::strcmp(a.name(), "xlink:href") == 0 || std::strcmp(a.name(), "href") == 0) &&
            v.startsWith(QLatin1Char('#')))
            ids.insert(v.mid(1));
        auto it = url.globalMatch(v);
        while (it.hasNext())
            ids.insert(it.next().captured(1));
    }
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element)
            collectRefIds(c, ids);
}

pugi::xml_node findId(pugi::xml_node root, const char *id)
{
    return root.find_node([id](pugi::xml_node n) { return std::strcmp(n.attribute("id").value(), id) == 0; });
}

std::string printed(pugi::xml_node n)
{
    std::ostringstream os;
    n.print(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

std::string printedChildren(pugi::xml_node n)
{
    std::ostringstream os;
    for (pugi::xml_node c : n.children())
        c.print(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

// Where an element of the parsed text stands in that text. The text is well-formed (it
// was parsed), so a plain scan of tags, quoted values, comments, CDATA and processing
// instructions finds its end.
struct SourceRange {
    qsizetype start = -1;     // its '<'
    qsizetype openEnd = -1;   // just after its start tag's '>'
    qsizetype closeFrom = -1; // its end tag's '<' (the "/>" and the space before it, when it closes itself)
    qsizetype end = -1;       // just after its end
    bool selfClosing = false;
};

qsizetype tagEnd(const QByteArray &t, qsizetype from)
{
    for (qsizetype i = from; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            i = t.indexOf(c, i + 1);
            if (i < 0)
                return -1;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

bool locate(const QByteArray &t, pugi::xml_node n, SourceRange *r)
{
    const qsizetype at = qsizetype(n.offset_debug());
    if (at <= 0 || at > t.size() || t[at - 1] != '<')
        return false;
    r->start = at - 1;
    r->openEnd = tagEnd(t, at);
    if (r->openEnd < 0)
        return false;
    if (t[r->openEnd - 2] == '/') {
        r->selfClosing = true;
        r->closeFrom = r->openEnd - 2;
        // Opened for content, the tag ends where its attributes end.
        while (r->closeFrom > r->start + 1 && t[r->closeFrom - 1] != 0 && std::strchr(" \t\r\n", t[r->closeFrom - 1]))
            --r->closeFrom;
        r->end = r->openEnd;
        return true;
    }
    int depth = 1;
    for (qsizetype i = r->openEnd; (i = t.indexOf('<', i)) >= 0;) {
        auto skipTo = [&](const char *endMark) {
            const qsizetype e = t.indexOf(endMark, i);
            return e < 0 ? qsizetype(-1) : e + qsizetype(std::strlen(endMark));
        };
        if (t.mid(i, 4) == "<!--")
            i = skipTo("-->");
        else if (t.mid(i, 9) == "<![CDATA[")
            i = skipTo("]]>");
        else if (t.mid(i, 2) == "<?")
            i = skipTo("?>");
        else if (t.mid(i, 2) == "</") {
            const qsizetype e = tagEnd(t, i + 2);
            if (e < 0)
                return false;
            if (--depth == 0) {
                r->closeFrom = i;
                r->end = e;
                return true;
            }
            i = e;
        } else {
            const qsizetype e = tagEnd(t, i + 1);
            if (e < 0)
                return false;
            if (t[e - 2] != '/')
                ++depth;
            i = e;
        }
        if (i < 0)
            return false;
    }
    return false;
}

struct Edit {
    qsizetype from, to;
    QByteArray text;
};

// The element's content becomes text (an element that closed itself is opened for it).
bool replaceContent(const QByteArray &t, pugi::xml_node n, const std::string &content, std::vector<Edit> &edits)
{
    SourceRange r;
    if (!locate(t, n, &r))
        return false;
    const QByteArray c(content.data(), qsizetype(content.size()));
    if (r.selfClosing)
        edits.push_back({r.closeFrom, r.end, '>' + c + "</" + QByteArray(n.name()) + '>'});
    else
        edits.push_back({r.openEnd, r.closeFrom, c});
    return true;
}

// The text as UTF-8, decoded from the encoding it declares; encoding receives that
// encoding (empty for UTF-8). False, with a message, for an encoding it cannot be written
// back in.
bool decodeDeclared(QByteArray &bytes, QByteArray *encoding, const QString &fileName, QString *message)
{
    static const QRegularExpression enc(QStringLiteral("^<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    const auto m = enc.match(QString::fromLatin1(bytes.left(200)));
    if (!m.hasMatch() || m.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return true;
    *encoding = m.captured(1).toLatin1();
    QStringDecoder dec(encoding->constData());
    // Only encodings that write the markup's own characters as they are (the single-byte
    // code pages): in another one (UTF-7, UTF-16) the file written back would not be read
    // as the markup it was by the programs that draw and edit it.
    static const QString markup = QStringLiteral("<?xml version=\"1.0\"?><a b='c'>&amp;#x0;[]/-+:;!\n</a>");
    QStringEncoder probe(encoding->constData());
    if (!dec.isValid() || !probe.isValid() || QByteArray(probe(markup)) != markup.toLatin1()) {
        *message = QStringLiteral("%1: the encoding %2 is not supported").arg(fileName, qs(encoding->constData()));
        return false;
    }
    bytes = QString(dec(bytes)).toUtf8();
    return true;
}

// The elements linked to a pattern file (not those inside one: a copy is replaced whole).
void collectLinks(pugi::xml_node n, std::vector<pugi::xml_node> &links)
{
    if (n.attribute("ulv:linkExtFile")) {
        links.push_back(n);
        return;
    }
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element)
            collectLinks(c, links);
}

// A pattern's copy: its content, and the definitions it refers to (transitively), their
// ids prefixed so that several copies of one pattern stay distinct.
struct PatternCopy {
    pugi::xml_document doc;
    pugi::xml_node holder, defs;
};

void makeCopy(PatternCopy &copy, pugi::xml_node patternRoot, pugi::xml_node source, const QString &prefix)
{
    copy.holder = copy.doc.append_child("g");
    for (pugi::xml_node c : source.children())
        copy.holder.append_copy(c);
    QSet<QString> refs;
    collectRefIds(copy.holder, refs);
    copy.defs = copy.doc.append_child("defs");
    QList<QString> todo(refs.begin(), refs.end());
    QSet<QString> seen;
    while (!todo.isEmpty()) {
        const QString id = todo.takeLast();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (findId(copy.holder, id.toUtf8().constData()))
            continue;
        pugi::xml_node def = findId(patternRoot, id.toUtf8().constData());
        if (!def)
            continue;
        pugi::xml_node c = copy.defs.append_copy(def);
        QSet<QString> more;
        collectRefIds(c, more);
        for (const QString &m : more)
            todo.append(m);
    }
    QHash<QString, QString> renamed;
    renameIds(copy.holder, prefix, renamed);
    renameIds(copy.defs, prefix, renamed);
    rewriteRefs(copy.holder, renamed);
    rewriteRefs(copy.defs, renamed);
}

// The drawing's edits for one pattern copy: its content, and each definition it uses,
// replacing one of the file's own in place or kept in added for the end of its definitions.
// False when a place in the text is not found.
bool copyEdits(const QByteArray &bytes, pugi::xml_node link, pugi::xml_node fileDefs, const PatternCopy &copy,
               std::vector<std::pair<QByteArray, std::string>> &added, std::vector<Edit> &edits)
{
    const std::string content = printedChildren(copy.holder);
    if (printedChildren(link) != content && !replaceContent(bytes, link, content, edits))
        return false;
    for (pugi::xml_node d : copy.defs.children()) {
        const QByteArray id = d.attribute("id").value();
        const std::string text = printed(d);
        auto same = std::find_if(added.begin(), added.end(), [&](const auto &a) { return a.first == id; });
        if (same != added.end()) {
            same->second = text;
            continue;
        }
        pugi::xml_node old = fileDefs ? findId(fileDefs, id.constData()) : pugi::xml_node();
        if (!old) {
            added.emplace_back(id, text);
            continue;
        }
        if (printed(old) == text)
            continue;
        SourceRange r;
        if (!locate(bytes, old, &r))
            return false;
        edits.push_back({r.start, r.end, QByteArray(text.data(), qsizetype(text.size()))});
    }
    return true;
}

// The added definitions at the end of the file's definitions, or in a new defs block.
bool addedEdit(const QByteArray &bytes, pugi::xml_node root, pugi::xml_node defs,
               const std::vector<std::pair<QByteArray, std::string>> &added, std::vector<Edit> &edits)
{
    QByteArray text;
    for (const auto &a : added)
        text += QByteArray(a.second.data(), qsizetype(a.second.size()));
    SourceRange r;
    if (defs) {
        if (!locate(bytes, defs, &r))
            return false;
        if (r.selfClosing)
            edits.push_back({r.closeFrom, r.end, '>' + text + "</" + QByteArray(defs.name()) + '>'});
        else
            edits.push_back({r.closeFrom, r.closeFrom, text});
        return true;
    }
    if (!locate(bytes, root, &r))
        return false;
    const QByteArray open = "<defs>" + text + "</defs>";
    if (r.selfClosing)
        edits.push_back({r.closeFrom, r.end, '>' + open + "</" + QByteArray(root.name()) + '>'});
    else
        edits.push_back({r.openEnd, r.openEnd, open});
    return true;
}

// The edits spliced into the text from its end, so earlier places stay where they were.
bool splice(const QByteArray &bytes, std::vector<Edit> &edits, QByteArray *out)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.from > b.from; });
    *out = bytes;
    for (size_t i = 0; i < edits.size(); ++i) {
        if (i > 0 && edits[i].to > edits[i - 1].from)
            return false;
        out->replace(edits[i].from, edits[i].to - edits[i].from, edits[i].text);
    }
    return true;
}

// text with each bare line feed a CR LF.
QByteArray withCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

using PatternCache = QHash<QString, std::shared_ptr<pugi::xml_document>>;

// The pattern file at path, read once per synchronisation; null when missing or broken.
pugi::xml_document *patternAt(PatternCache &patterns, const QString &path, const PatternReader &readPattern)
{
    auto it = patterns.find(path);
    if (it == patterns.end()) {
        auto pd = std::make_shared<pugi::xml_document>();
        QByteArray pb;
        readPattern(path, &pb);
        if (pb.isEmpty() || !pd->load_buffer(pb.constData(), size_t(pb.size()), kParseFlags))
            pd.reset();
        it = patterns.insert(path, pd);
    }
    return it->get();
}

} // namespace

bool synchronizedText(const QByteArray &input, const QString &fileName, const PatternReader &readPattern,
                      QByteArray *result, QString *error)
{
    QString message;
    auto fail = [&](const QString &msg) {
        if (error)
            *error = msg;
        return false;
    };
    result->clear();
    QByteArray bytes = input;
    // The work is done on UTF-8 text; a file in another declared encoding is decoded here
    // and encoded back in it when written.
    QByteArray encoding;
    if (!decodeDeclared(bytes, &encoding, fileName, &message))
        return fail(message);
    QByteArray bom;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bom = bytes.left(3);
        bytes.remove(0, 3);
    }
    // The parser reads every line end as a line feed, so the copies print with bare ones: in a
    // drawing whose lines end in CR LF they get that line end.
    const qsizetype firstBreak = bytes.indexOf('\n');
    const bool crlf = firstBreak > 0 && bytes[firstBreak - 1] == '\r';
    // A DOCTYPE is kept as text and never expanded.
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), kParseFlags, pugi::encoding_utf8))
        return fail(QStringLiteral("%1 is not well-formed XML").arg(fileName));
    pugi::xml_node root = doc.document_element();
    std::vector<pugi::xml_node> links;
    collectLinks(root, links);
    if (links.empty())
        return true;
    const QString folder = QFileInfo(fileName).absolutePath();
    PatternCache patterns;
    std::vector<Edit> edits;
    pugi::xml_node defs = root.child("defs");
    if (!defs)
        defs = root.child("svg:defs");
    std::vector<std::pair<QByteArray, std::string>> added;
    const QString broken = QStringLiteral("%1: the place of an element in the text was not found").arg(fileName);
    for (pugi::xml_node link : links) {
        QString ext = qs(link.attribute("ulv:linkExtFile").value());
        ext.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::isAbsolutePath(ext) ? ext : folder + QStringLiteral("/patterns/") + ext;
        pugi::xml_document *pattern = patternAt(patterns, path, readPattern);
        if (!pattern)
            continue; // a missing pattern leaves the copy as it is
        const QByteArray pid = link.attribute("ulv:nodeIdExtLink").value();
        pugi::xml_node source = findId(pattern->document_element(), pid.constData());
        if (!source)
            continue;
        PatternCopy copy;
        makeCopy(copy, pattern->document_element(), source, qs(link.attribute("id").value()) + QLatin1Char('_'));
        if (!copyEdits(bytes, link, defs, copy, added, edits))
            return fail(broken);
    }
    if (!added.empty() && !addedEdit(bytes, root, defs, added, edits))
        return fail(broken);
    if (edits.empty())
        return true;
    if (crlf)
        for (Edit &e : edits)
            e.text = withCrLf(e.text);
    QByteArray out;
    if (!splice(bytes, edits, &out))
        return fail(QStringLiteral("%1: pattern copies overlap one another").arg(fileName));
    out.prepend(bom);
    if (!encoding.isEmpty()) {
        QStringEncoder encode(encoding.constData());
        const QByteArray encoded = encode(QString::fromUtf8(out));
        if (encode.hasError())
            return fail(QStringLiteral("%1: a pattern holds characters that %2 cannot store")
                            .arg(fileName, qs(encoding.constData())));
        out = encoded;
    }
    *result = out;
    return true;
}

bool SvgEngine::synchronizationWithPatterns(const QString &fileName, QString *error)
{
    QByteArray bytes, result;
    if (!classlib::readProjectFile(fileName, &bytes, error))
        return false;
    const PatternReader read = [](const QString &path, QByteArray *data) {
        return classlib::readProjectFile(path, data);
    };
    if (!synchronizedText(bytes, fileName, read, &result, error))
        return false;
    return result.isEmpty() || classlib::writeProjectFile(fileName, result, error);
}

} // namespace svgengine
