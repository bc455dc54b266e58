// Every property on every kind of element: what a write answers, which elements it reports
// changed, what it leaves in the drawing, which kept boxes it leaves stale and what reads
// back, against properties.golden. ULV_UPDATE_GOLDEN=1 writes the file anew from the code.

#include "SvgTestUtil.h"
#include "platform/svgengine/SvgDocument.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

// Values tried per property, in the order written: good ones, edge ones, refused ones, and
// sequences whose later writes depend on the state the earlier ones left.
std::vector<QString> valuesFor(PropertyKind kind)
{
    // Converts UTF-8 literals to QString, so the Cyrillic values below reach setProperty intact.
    auto list = [](std::initializer_list<const char *> v) {
        std::vector<QString> out;
        for (const char *s : v)
            out.push_back(QString::fromUtf8(s));
        return out;
    };
    switch (kind) {
    case PropertyKind::Visible:
        return list({"False", "maybe", "1", "true"});
    case PropertyKind::OffsetLeft:
    case PropertyKind::OffsetTop:
    case PropertyKind::RotateAngle:
        return list({"12,5", "x", "-4", "0"});
    case PropertyKind::Width:
    case PropertyKind::Height:
    case PropertyKind::Rx:
    case PropertyKind::Ry:
        return list({"150.25", "-1", "0", "abc"});
    case PropertyKind::Hint:
        return list({"Лампа Q1", ""});
    case PropertyKind::Cursor:
        return list({"13", "x", " 2 ", ""});
    case PropertyKind::PenColor:
    case PropertyKind::BrushColor:
    case PropertyKind::TextFontColor:
    case PropertyKind::BrushGradientColor:
        return list({"-16776961", "red", "2147483647", "0"});
    case PropertyKind::PenStyle:
        return list({"DashLine", "NoPen", "DotLine", "Bogus", "DashDotDotLine", "SolidLine"});
    case PropertyKind::PenWidth:
        return list({"3", "-1", "2,5"});
    case PropertyKind::BrushStyle:
        return list({"NoBrush", "Dense", "SolidPattern", "NoBrush"});
    case PropertyKind::TextCaption:
        return list({"220 кВ", "a\nb\nc", "", "x\r\ny"});
    case PropertyKind::TextFontName:
        return list({"serif", " ", "Arial, sans"});
    case PropertyKind::TextFontSize:
        return list({"10.5", "0", "-3", "12"});
    case PropertyKind::HightLight:
    case PropertyKind::AnimatePressLeft:
    case PropertyKind::AnimatePressRight:
        return list({"True", "x", "false"});
    }
    // A kind with no case here gets no values, so its write loops produce no lines.
    return {};
}

// The elements written to: one of every kind the fixture has.
const char *const writeIds[] = {
    "root", "defs", "stopA", "gradRef", "defRect", "symOpen",   "grp",    "r1",     "c1",        "e1",  "l1", "p1",
    "pl1",  "img1", "inner", "rGrad",   "rNone",   "presented", "t1",     "t1a",    "t2",        "t2s", "t3", "t4",
    "f1",   "f1p",  "uOpen", "uOwn",    "uUse",    "hiddenGrp", "nested", "titled", "rEmptyGrad"};
// Written with their parts.
const char *const groupIds[] = {"root", "grp", "inner", "hiddenGrp", "t1", "uOpen", "nested", "symOpen"};

// Backslashes are escaped before newlines and returns, so the backslashes those escapes add are
// not doubled. For example, a\nb becomes "a\\nb". Each write therefore stays on one line of the
// golden file.
QString quoted(const QString &s)
{
    QString out = s;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Elements with no id, or an empty one, are named by local name, '@' and the number orderOf gives
// them. This keeps golden lines readable for elements the fixture leaves unnamed.
QString label(const SvgDocument &doc, pugi::xml_node n)
{
    const char *id = n.attribute("id").value();
    if (*id)
        return QString::fromUtf8(id);
    return SvgDocument::localName(n) + QLatin1Char('@') + QString::number(doc.orderOf(n));
}

QString kindName(PropertyKind kind)
{
    // Indexes the table by the enum's value, so each row's position must match its kind.
    return propertyTable()[size_t(kind)].name;
}

QString readBack(const SvgDocument &doc, PropertyKind kind, const QString &id)
{
    bool ok = false;
    const QString v = doc.property(kind, id, &ok);
    // A failed read is marked with " no", which tells it apart from a successful read of an empty
    // value.
    return quoted(v) + (ok ? QString() : QStringLiteral(" no"));
}

// Every element's box, the kept ones as they are.
std::vector<QRectF> boxes(const SvgDocument &doc)
{
    // Lists the boxes in elementAt order. staleBoxes pairs two such lists by index, so the element
    // count and order must not change between the two calls.
    std::vector<QRectF> out;
    for (int i = 0; i < doc.elementCount(); ++i)
        out.push_back(doc.boundingBox(doc.elementAt(i)));
    return out;
}

// The elements whose kept box differs from the box measured anew.
QString staleBoxes(SvgDocument &doc)
{
    // The kept boxes must be read before invalidateGeometry; swapped, the two lists would both be
    // fresh and nothing would show as stale. As a side effect, every kept box is fresh afterwards,
    // so each write in a sequence reports only the staleness it caused itself.
    const std::vector<QRectF> kept = boxes(doc);
    doc.invalidateGeometry(doc.root());
    const std::vector<QRectF> fresh = boxes(doc);
    QStringList stale;
    // Only indexes present in both lists are compared.
    for (size_t i = 0; i < kept.size() && i < fresh.size(); ++i)
        if (kept[i] != fresh[i])
            stale << label(doc, doc.elementAt(int(i)));
    return stale.isEmpty() ? QString() : QStringLiteral(" stale[") + stale.join(QLatin1Char(' ')) + QLatin1Char(']');
}

QString digest(const SvgDocument &doc)
{
    // The first ten hex digits of the MD5 of the serialized text are enough to show in the golden
    // file whether, and to what, the drawing changed.
    return QString::fromLatin1(
        QCryptographicHash::hash(doc.toText().toUtf8(), QCryptographicHash::Md5).toHex().left(10));
}

// The element's own start tag: what a write on it changed, readable.
QString startTag(pugi::xml_node n)
{
    QString out = QString::fromUtf8(n.name());
    for (pugi::xml_attribute a : n.attributes())
        out += QLatin1Char(' ') + QString::fromUtf8(a.name()) + QLatin1Char('=') + quoted(QString::fromUtf8(a.value()));
    return QLatin1Char('<') + out + QLatin1Char('>');
}

bool load(SvgDocument &doc)
{
    QString error;
    const bool ok = doc.loadFromFile(svgtest::fixture(QStringLiteral("properties.svg")), &error);
    EXPECT_TRUE(ok) << error.toStdString();
    // The result is discarded; the call only fills the kept boxes, so the first write's staleBoxes
    // has something to compare against.
    boxes(doc); // kept, as a view keeps them before its first write
    return ok;
}

// One write and everything it did.
QString write(SvgDocument &doc, PropertyKind kind, const QString &id, const QString &value, bool sub)
{
    // The digest and both revisions are taken before the write, so the line can report what the
    // write changed.
    const QString before = digest(doc);
    const quint64 rev = doc.revision(), structure = doc.structureRevision();
    std::vector<pugi::xml_node> changed;
    const bool ok = doc.setProperty(kind, id, value, sub, &changed);
    // The four-string arg fills %1 to %4; %5 stays in the text and takes the accepted flag in the
    // following arg. A refused write ends in "-> 0".
    QString line = QStringLiteral("%1 %2 %3 %4 -> %5")
                       .arg(sub ? QStringLiteral("sub") : QStringLiteral("set"), kindName(kind), id, quoted(value))
                       .arg(ok ? 1 : 0);
    QStringList names;
    for (pugi::xml_node n : changed)
        names << label(doc, n);
    if (!names.isEmpty())
        line += QStringLiteral(" changed[") + names.join(QLatin1Char(' ')) + QLatin1Char(']');
    // The difference is printed only when nonzero. For example, a write that bumped the revision
    // twice adds " rev+2".
    if (doc.revision() != rev)
        line += QStringLiteral(" rev+%1").arg(doc.revision() - rev);
    if (doc.structureRevision() != structure)
        line += QStringLiteral(" structure+%1").arg(doc.structureRevision() - structure);
    const QString after = digest(doc);
    if (after != before) {
        line += QStringLiteral(" doc ") + after;
        // The start tag is shown only for plain writes on an element that exists, and only when
        // the text changed. A sub write can also change the element's parts, which this tag would
        // not show.
        if (!sub)
            if (pugi::xml_node n = doc.findById(id))
                line += QLatin1Char(' ') + startTag(n);
    }
    // Comes after the digest and before the read-back, so stale boxes are checked against the
    // drawing as the write left it.
    line += staleBoxes(doc);
    line += QStringLiteral(" read ") + readBack(doc, kind, id);
    return line;
}

QStringList everything()
{
    QStringList lines;
    SvgDocument doc;
    // With a failed load the list is empty, and the test stops at its ASSERT_FALSE.
    if (!load(doc))
        return lines;
    // Reads of the drawing as loaded, every element and a missing one.
    QStringList ids;
    // Only elements with a non-empty id are read, in element order; "missing" adds one read of an
    // absent id.
    for (int i = 0; i < doc.elementCount(); ++i)
        if (*doc.elementAt(i).attribute("id").value())
            ids << QString::fromUtf8(doc.elementAt(i).attribute("id").value());
    ids << QStringLiteral("missing");
    for (const PropertyEntry &p : propertyTable()) {
        // The value list is always asked of r1, one line per property.
        lines << QStringLiteral("values %1 %2").arg(p.name, quoted(doc.listValues(p.kind, QStringLiteral("r1"))));
        for (const QString &id : ids)
            lines << QStringLiteral("get %1 %2 %3").arg(p.name, id, readBack(doc, p.kind, id));
    }
    // Writes: each element on a drawing of its own, the values in turn.
    for (const PropertyEntry &p : propertyTable()) {
        for (const char *id : writeIds) {
            // Each element gets a freshly loaded document, so writes on one element cannot affect
            // another. Within an element, the values share one document and run in order.
            SvgDocument d;
            if (!load(d))
                return lines;
            for (const QString &v : valuesFor(p.kind))
                lines << write(d, p.kind, QString::fromUtf8(id), v, false);
        }
        for (const char *id : groupIds) {
            SvgDocument d;
            if (!load(d))
                return lines;
            for (const QString &v : valuesFor(p.kind))
                lines << write(d, p.kind, QString::fromUtf8(id), v, true);
        }
        SvgDocument d;
        if (!load(d))
            return lines;
        // One sub write of the first value to an absent id.
        lines << write(d, p.kind, QStringLiteral("missing"), valuesFor(p.kind).front(), true);
    }
    return lines;
}

} // namespace

TEST(SvgDocumentProperties, EveryPropertyOnEveryKindOfElementAsRecorded)
{
    const QStringList lines = everything();
    ASSERT_FALSE(lines.isEmpty());
    // The trailing newline makes the golden file end in a newline.
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QFile golden(svgtest::fixture(QStringLiteral("properties.golden")));
    // With the variable set, the file is rewritten from the current output and the test is
    // skipped, with no comparison.
    if (qEnvironmentVariableIsSet("ULV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(text.toUtf8());
        GTEST_SKIP() << "golden file written";
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Splitting the file's final newline leaves an empty last item, which the loop bound drops.
    // For example, "a\nb\n" splits into three items, of which two are compared.
    const QStringList expected = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'));
    // Line by line, so that a difference names its property, element and value.
    int shown = 0;
    // Taking the larger count turns added or dropped lines into mismatches against an empty
    // string. Reporting stops after 20 differences.
    for (qsizetype i = 0; i < std::max(lines.size(), expected.size() - 1) && shown < 20; ++i) {
        const QString want = i < expected.size() ? expected[i] : QString();
        const QString got = i < lines.size() ? lines[i] : QString();
        if (want != got) {
            ADD_FAILURE() << "line " << i + 1 << "\n  expected: " << want.toStdString()
                          << "\n  actual:   " << got.toStdString();
            ++shown;
        }
    }
}

// Colours come as signed or unsigned decimal ARGB; out of range or no number is refused.
TEST(SvgDocumentProperties, ColourTextsAtTheEdgesOfTheirRange)
{
    SvgDocument doc;
    ASSERT_TRUE(load(doc));
    struct Case {
        const char *text;
        bool accepted;
        const char *read;
    } cases[] = {
        {"4294967295", true, "-1"},
        {"4294967296", false, ""},
        {"-2147483648", true, "-2147483648"},
        {"-2147483649", false, ""},
        {"", true, "0"},
        {" 255 ", true, "255"},
        {"+16711680", true, "16711680"},
        {"-", false, ""},
        {"12345678901", false, ""},
        {"-0", true, "0"},
        {"１２", false, ""},
    };
    // All cases write to the same r1 in turn. Refused cases are not read back, so this test does
    // not check what a refusal leaves.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(doc.setProperty(PropertyKind::BrushColor, QStringLiteral("r1"), QString::fromUtf8(c.text), false),
                  c.accepted);
        if (c.accepted) {
            bool ok = false;
            // The read value is the canonical signed 32-bit form; for example, 4294967295 reads
            // back as -1. The ok flag is not checked.
            EXPECT_EQ(doc.property(PropertyKind::BrushColor, QStringLiteral("r1"), &ok), QLatin1String(c.read));
        }
    }
}
