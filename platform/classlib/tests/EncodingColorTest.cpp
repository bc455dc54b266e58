/*
 * Tests the Windows-1251 codec and the name-selected text codec, then the TColor helpers:
 * identifiers, string forms and QColor conversion. Case tables run in loops that tag each failure
 * with its input. Color strings are checked in both directions, and a failed parse must leave the
 * output variable as it was.
 */
#include "platform/classlib/Color.h"
#include "platform/classlib/Encoding.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

using namespace classlib;

TEST(Encoding, Windows1251RoundTripsEveryByte)
{
    QByteArray all;
    // Every byte value 0 to 255, so no byte is left out of the round trip.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = decodeWindows1251(all);
    // Exactly one character per byte: none is dropped or merged.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(encodeWindows1251(text), all);
}

TEST(Encoding, KnownLettersAndUnmappable)
{
    EXPECT_EQ(decodeWindows1251("\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8 \xB9"), QStringLiteral("Привет Ёё №"));
    EXPECT_EQ(encodeWindows1251(QStringLiteral("Ток €")), QByteArray("\xD2\xEE\xEA \x88"));
    // Characters outside the code page, a surrogate pair included, become one '?' each.
    EXPECT_EQ(encodeWindows1251(QStringLiteral("a\u4E2Db\U0001F600c")), QByteArray("a?b?c"));
}

TEST(Encoding, NamesSelectTheCodec)
{
    const QByteArray cp = encodeWindows1251(u"Щит");
    // The codec name is matched without regard to case, and the cp1251 alias is accepted too.
    EXPECT_EQ(decodeText(cp, u"WINDOWS-1251"), QStringLiteral("Щит"));
    EXPECT_EQ(decodeText(cp, u"cp1251"), QStringLiteral("Щит"));
    EXPECT_EQ(decodeText(QStringLiteral("Щит").toUtf8(), u"utf-8"), QStringLiteral("Щит"));
    // An unrecognised codec name falls back to UTF-8 decoding.
    EXPECT_EQ(decodeText(QStringLiteral("Щит").toUtf8(), u"koi8-unknown"), QStringLiteral("Щит"));
    EXPECT_EQ(encodeText(u"Щит", u"Windows-1251"), cp);
    EXPECT_EQ(encodeText(u"Щит", u"UTF-8"), QStringLiteral("Щит").toUtf8());
}

TEST(Color, IdentsBothWays)
{
    struct Case {
        const char *ident;
        TColor value;
    } cases[] = {
        {"clBlack", 0x000000},
        {"clRed", 0x0000FF},
        {"clBlue", 0xFF0000},
        {"clSilver", 0xC0C0C0},
        {"clMoneyGreen", 0xC0DCC0},
        {"clBtnFace", TColor(0xFF00000F)},
        {"clScrollBar", TColor(0xFF000000)},
        {"clMenuBar", TColor(0xFF00001E)},
        {"clInfoBk", TColor(0xFF000018)},
        {"clNone", 0x1FFFFFFF},
        {"clDefault", 0x20000000},
    };
    for (const Case &c : cases) {
        TColor v = 0;
        // Identifiers are upper-cased before lookup, so matching ignores case, while the reverse
        // lookup returns the table's own spelling.
        ASSERT_TRUE(identToColor(QString::fromLatin1(c.ident).toUpper(), v)) << c.ident;
        EXPECT_EQ(v, c.value) << c.ident;
        QString ident;
        ASSERT_TRUE(colorToIdent(c.value, ident)) << c.ident;
        EXPECT_EQ(ident, QLatin1String(c.ident));
    }
    TColor v = 0;
    // clLtGray holds the same value as clSilver, so the reverse lookup names it clSilver.
    EXPECT_FALSE(identToColor(u"clLtGray", v)); // not in the table, though the constant exists
    QString ident;
    EXPECT_TRUE(colorToIdent(clLtGray, ident));
    EXPECT_EQ(ident, QStringLiteral("clSilver"));
}

TEST(Color, StringsBothWays)
{
    // Plain colors become $ followed by eight upper-case hex digits.
    EXPECT_EQ(colorToString(0x00804020), QStringLiteral("$00804020"));
    EXPECT_EQ(colorToString(0x00ABCDEF), QStringLiteral("$00ABCDEF"));
    EXPECT_EQ(colorToString(clBtnFace), QStringLiteral("clBtnFace"));
    // A value with the high byte FF but no identifier still gets the hex form.
    EXPECT_EQ(colorToString(TColor(0xFF000019)), QStringLiteral("$FF000019")); // no ident for 25
    // A negative value is shown as its unsigned 32-bit pattern.
    EXPECT_EQ(colorToString(-1), QStringLiteral("$FFFFFFFF"));

    struct Case {
        const char *text;
        bool ok;
        TColor value;
    } cases[] = {
        {"clred", true, 0x0000FF},
        {"$00804020", true, 0x00804020},
        {"$FF00000F", true, clBtnFace},
        {"-16777201", true, clBtnFace},
        {"255", true, 255},
        {"0x10", true, 16},
        {" 12", true, 12},
        {"2147483648", false, 0},
        {"$1FFFFFFFF", false, 0},
        {"clNoSuch", false, 0},
        {"", false, 0},
        {"12a", false, 0},
    };
    // Decimal text is read as a signed 32-bit int: -16777201 is 2^32 - 16777201 = 4278190095 =
    // 0xFF00000F, the same as $FF00000F. 2147483648 overflows the int and is refused, as is
    // $1FFFFFFFF, which has more than 32 bits.
    for (const Case &c : cases) {
        // 7 is a sentinel: a refused string must leave v unchanged.
        TColor v = 7;
        EXPECT_EQ(stringToColor(QString::fromLatin1(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
    }
}

TEST(Color, ToAndFromQColor)
{
    // TColor keeps red in the low byte, so 0x00804020 is red 0x20, green 0x40, blue 0x80.
    EXPECT_EQ(colorToQColor(0x00804020), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(qColorToColor(QColor(0x20, 0x40, 0x80)), 0x00804020);
    // Palette colors are resolved through the running application's active palette, not through a
    // fixed table.
    EXPECT_EQ(colorToQColor(clBtnFace), QApplication::palette().color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(colorToQColor(clWindow), QApplication::palette().color(QPalette::Active, QPalette::Base));
    // clNone becomes a fully transparent color, and clDefault an invalid QColor. The reverse maps
    // each of these back.
    EXPECT_EQ(colorToQColor(clNone).alpha(), 0);
    EXPECT_FALSE(colorToQColor(clDefault).isValid());
    EXPECT_EQ(qColorToColor(QColor()), clDefault);
    EXPECT_EQ(qColorToColor(QColor(Qt::transparent)), clNone);
}
