/*
 * Checks the text form reader and writer. parseTextFormValue reads one value from a string,
 * parseTextForm reads a whole object tree from bytes, and writeTextForm turns a TextFormObject
 * back into bytes. Most tests parse or build a tree, write it and compare the exact bytes, so they
 * fix both what the reader accepts and the one form the writer produces. Broken or too deeply
 * nested input must throw Exception, and several tests check the message text.
 */
#include "platform/classlib/TextForm.h"
#include "platform/classlib/Exception.h"

#include "platform/testing/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace classlib;
using K = TextFormValue::Kind;

namespace {

// Reads a bare value, outside any object, so each row can test one value on its own.
TextFormValue valueOf(const QString &text)
{
    return parseTextFormValue(text);
}

// The smallest object the writer produces around a body: header, CRLF line ends and a closing end.
// Tests compare writer output to this, so the body must carry its own two-space indent and CRLF.
QByteArray wrap(const QByteArray &body)
{
    return "object A: TX\r\n" + body + "end\r\n";
}

} // namespace

// Every value kind the format holds, read and written back.
TEST(TextForm, ValueKindsParseAndWriteBack)
{
    // One value: its text as read, the kind it must parse to, and its text as written back. Rows
    // where out differs from in show how the writer normalises, for example $1F written as 31 and
    // a doubled quote written as #39.
    struct Row {
        const char *in;
        K kind;
        const char *out; // the property line as written, body only
    };
    const Row rows[] = {
        {"12", K::Integer, "12"},
        {"-3", K::Integer, "-3"},
        {"$1F", K::Integer, "31"},
        {"1.5", K::Float, "1.5"},
        {"1.500000000000000000", K::Float, "1.500000000000000000"},
        {"2.5s", K::Float, "2.5s"},
        {"45000.25d", K::Float, "45000.25d"},
        {"1.5E3", K::Float, "1.5E3"},
        {"'abc'", K::String, "'abc'"},
        {"'it''s'", K::String, "'it'#39's'"},
        {"''", K::String, "''"},
        {"#1040#1041'x'#13#10", K::String, "#1040#1041'x'#13#10"},
        {"'ab' +\r\n 'cd'", K::String, "'abcd'"},
        {"#$41", K::String, "'A'"},
        {"clBtnFace", K::Ident, "clBtnFace"},
        {"Form1.Popup", K::Ident, "Form1.Popup"},
        {"true", K::Boolean, "True"},
        {"False", K::Boolean, "False"},
        {"nil", K::Nil, "nil"},
        {"Null", K::Null, "Null"},
        {"[]", K::Set, "[]"},
        {"[akLeft,akTop]", K::Set, "[akLeft, akTop]"},
        {"(\r\n 1\r\n 'a')", K::List, "(\r\n    1\r\n    'a')"},
        {"()", K::List, "()"},
        {"{0A1b}", K::Binary, "{0A1B}"},
        {"<>", K::Collection, "<>"},
        {"<\r\n item\r\n X = 1\r\n end\r\n item [3]\r\n end>", K::Collection,
         "<\r\n    item\r\n      X = 1\r\n    end\r\n    item [3]\r\n    end>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        // The row texts are plain ASCII, so Latin-1 reads them unchanged.
        const TextFormValue v = valueOf(QString::fromLatin1(r.in));
        EXPECT_EQ(v.kind(), r.kind);
        // A one-property object named A of class TX, so the writer's output can be compared with
        // wrap.
        TextFormObject o;
        o.name = QStringLiteral("A");
        o.className = QStringLiteral("TX");
        o.properties << TextFormProperty{QStringLiteral("P"), v};
        EXPECT_EQ(writeTextForm(o), wrap("  P = " + QByteArray(r.out) + "\r\n"));
    }
}

// $FFFFFFFF must read as 4294967295, not as -1.
TEST(TextForm, ValuesCarryTheirContent)
{
    EXPECT_EQ(valueOf(QStringLiteral("$FFFFFFFF")).toInteger(), 0xFFFFFFFFLL);
    // #1040 gives the character with code 1040, the first letter of the expected text, joined to
    // the quoted b.
    EXPECT_EQ(valueOf(QStringLiteral("#1040'b'")).text(), QStringLiteral("Аb"));
    EXPECT_EQ(valueOf(QStringLiteral("{00FF}")).bytes(), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(valueOf(QStringLiteral("2.5c")).floatSuffix(), 'c');
    // A property name may contain a dot; B.C is the second property of the only item.
    const TextFormValue c = valueOf(QStringLiteral("< item A = 'x' B.C = 2 end >"));
    ASSERT_EQ(c.collectionItems().size(), 1);
    EXPECT_EQ(c.collectionItems()[0].properties[1].name, QStringLiteral("B.C"));
}

TEST(TextForm, BrokenTextIsAnErrorWithItsLine)
{
    // Each text breaks one rule, named in its trailing comment, and must be refused as a whole.
    const char *bad[] = {
        "object A: TX\r\n  P = \r\nend\r\n",                             // missing value
        "object A: TX\r\n  P = 'abc\r\nend\r\n",                         // unterminated string
        "object A: TX\r\n  P = {0A1}\r\nend\r\n",                        // odd hex
        "object A: TX\r\n  P = [a, ]\r\nend\r\n",                        // set member missing
        "object A: TX\r\n  P = 1\r\n",                                   // no end
        "thing A: TX\r\nend\r\n",                                        // not an object
        "object A: TX\r\n  object B: TY\r\n  end\r\n  P = 1\r\nend\r\n", // property after child
        "object A: TX\r\nend\r\nend\r\n",                                // trailing text
        "object A: TX\r\n  P = 12abc\r\nend\r\n",                        // bad number
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseTextForm(QByteArray(text)), Exception);
    }
    try {
        parseTextForm(QByteArray("object A: TX\r\n  P = 1\r\n  Q = 'x\r\nend\r\n"));
        // Reached only if the parse did not throw.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Строка 3:"))) << e.message().toStdString();
    }
}

// Objects, lists and collection items share one depth limit: the root object is level one,
// so a form may nest kMaxTextFormDepth - 1 of them below it. 50,000 levels used to overflow
// the stack of the release program.
TEST(TextForm, NestingDeeperThanTheLimitIsRefused)
{
    // n + 1 objects make the root plus n nested below it, so n = kMaxTextFormDepth - 1 is the
    // deepest that is accepted.
    const auto objects = [](int n) { return testenv::nested("object A: TX\n", "end\n", n + 1); };
    const auto lists = [](int n) { return wrap("P = " + testenv::nested("(", ")", n) + "\n"); };
    const auto items = [](int n) {
        return wrap("P = " + QByteArray("<item P = ").repeated(n) + "1" + QByteArray(" end>").repeated(n) + "\n");
    };
    // Even steps open an item and odd steps open a list. With odd n the innermost is an item that
    // needs the value 1. With even n it is an empty list; for n = 2 the value is <item P = ()
    // end>.
    const auto mixed = [](int n) { // a list inside an item inside a list ...
        QByteArray open, close;
        for (int i = 0; i < n; ++i) {
            open += i % 2 ? "(" : "<item P = ";
            close.prepend(i % 2 ? ")" : " end>");
        }
        return wrap("P = " + open + (n % 2 ? "1" : "") + close + "\n");
    };
    for (const auto &make : {std::function<QByteArray(int)>(objects), std::function<QByteArray(int)>(lists),
                             std::function<QByteArray(int)>(items), std::function<QByteArray(int)>(mixed)}) {
        EXPECT_NO_THROW(parseTextForm(make(kMaxTextFormDepth - 1)));
        // One level past the limit and a far deeper input must both be refused with the same
        // message.
        for (const int n : {kMaxTextFormDepth, 50'000}) {
            try {
                parseTextForm(make(n));
                ADD_FAILURE() << n;
            } catch (const Exception &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("вложенность глубже 256 уровней")))
                    << e.message().toStdString();
            }
        }
    }
    // The limit also holds for a value read without an enclosing object.
    EXPECT_THROW(parseTextFormValue(QString(testenv::nested("(", ")", 50'000))), Exception);
}

// The reader accepts LF-only ends and keywords in any case, and the writer gives them back as
// lowercase keywords with CRLF ends.
TEST(TextForm, HeadersNestingAndLineEnds)
{
    // LF only, keywords in any case, anonymous object, child position.
    const TextFormObject o = parseTextForm(QByteArray("OBJECT Main: TForm\n  inherited B: TPanel [2]\n    inline F: "
                                                      "TFrame\n    end\n  end\n  object TTimer\n  end\nEnd\n"));
    EXPECT_EQ(o.name, QStringLiteral("Main"));
    ASSERT_EQ(o.children.size(), 2);
    EXPECT_EQ(o.children[0].kind, TextFormObject::Kind::Inherited);
    // The [2] after the class name is kept as childPos.
    EXPECT_EQ(o.children[0].childPos, 2);
    EXPECT_EQ(o.children[0].children[0].kind, TextFormObject::Kind::Inline);
    EXPECT_TRUE(o.children[1].name.isEmpty());
    EXPECT_EQ(o.children[1].className, QStringLiteral("TTimer"));
    EXPECT_EQ(writeTextForm(o), QByteArray("object Main: TForm\r\n  inherited B: TPanel [2]\r\n    inline F: TFrame\r\n"
                                           "    end\r\n  end\r\n  object TTimer\r\n  end\r\nend\r\n"));
}

TEST(TextForm, EncodingOfQuotedText)
{
    // Without a byte order mark quoted text is Windows-1251; with one it is UTF-8.
    const QByteArray cp1251 = "object A: TX\r\n  Caption = '\xC0\xE1'\r\nend\r\n";
    // Without a byte order mark the quoted bytes are read as Windows-1251.
    EXPECT_EQ(parseTextForm(cp1251).properties[0].value.text(), QStringLiteral("Аб"));
    const QByteArray utf8 = "\xEF\xBB\xBFobject A: TX\r\n  Caption = '\xD0\x90\xD0\xB1'\r\nend\r\n";
    const TextFormObject o = parseTextForm(utf8);
    // On writing, the byte order mark is dropped and each non-ASCII character becomes its #code,
    // as the expected bytes show.
    EXPECT_EQ(o.properties[0].value.text(), QStringLiteral("Аб"));
    // Written as ASCII with character codes.
    EXPECT_EQ(writeTextForm(o), QByteArray("object A: TX\r\n  Caption = #1040#1073\r\nend\r\n"));
}

TEST(TextForm, LongStringsAndBinaryFold)
{
    // 70 characters exceed the 64 the writer puts on one line.
    const QString s = QString(70, QLatin1Char('x'));
    TextFormObject o;
    o.className = QStringLiteral("TX");
    o.properties << TextFormProperty{QStringLiteral("S"), TextFormValue::string(s)}
                 << TextFormProperty{QStringLiteral("B"), TextFormValue::binary(QByteArray(33, '\x01'))};
    const QByteArray out = writeTextForm(o);
    // The string starts on the next line and is split into 64 and 6 characters joined by +. The 33
    // bytes give one line of 32 bytes (64 hex digits), then the last byte 01 before the closing
    // brace.
    const QByteArray expected = "object TX\r\n  S = \r\n    '" + QByteArray(64, 'x') + "' +\r\n    '" +
                                QByteArray(6, 'x') + "'\r\n  B = {\r\n    " + QByteArray(32, '\x01').toHex().toUpper() +
                                "\r\n    01}\r\nend\r\n";
    EXPECT_EQ(out, expected);
    // Reading the folded text back gives the same string and bytes, so folding loses nothing.
    EXPECT_EQ(parseTextForm(out).properties[0].value.text(), s);
    EXPECT_EQ(parseTextForm(out).properties[1].value.bytes(), QByteArray(33, '\x01'));
}

TEST(TextForm, FloatFormatting)
{
    // Floats are written with 18 digits after the point; 123456.789 gets 789 followed by 15 zeros.
    EXPECT_EQ(formatTextFormFloat(1.5), QStringLiteral("1.500000000000000000"));
    EXPECT_EQ(formatTextFormFloat(-0.25), QStringLiteral("-0.250000000000000000"));
    EXPECT_EQ(formatTextFormFloat(0.1), QStringLiteral("0.100000000000000000"));
    EXPECT_EQ(formatTextFormFloat(0), QStringLiteral("0.000000000000000000"));
    EXPECT_EQ(formatTextFormFloat(123456.789), QStringLiteral("123456.789000000000000000"));
}
