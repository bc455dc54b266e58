// What the binding editor's forms share without widgets: the clipboard format of rules, the
// captions, the simplified OPC-name form, the binding-file-name check and value comparison.

#include "designer/zovOpcDesignText.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "platform/classlib/Exception.h"

#include <gtest/gtest.h>

namespace {

// Builds little-endian UTF-16 bytes with no terminating NUL, low byte first. For example "ab"
// becomes 61 00 62 00. The cases below use it to stand for a clipboard block that was cut short.
QByteArray utf16(const QString &aText)
{
    QByteArray bytes;
    for (QChar c : aText) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

TEST(ClipboardCodecTest, DecodesExactlyTheBytesGivenUpToTheFirstNul)
{
    // Each case pairs a raw clipboard block with the text decode must return; `what` names the
    // case in a failure message.
    struct Case {
        const char *what;
        QByteArray block;
        QString text;
    } cases[] = {
        {"empty block", QByteArray(), QString()},
        {"text with its NUL", TzovRulesClipboardCodec::encode(QStringLiteral("Привязка")), QStringLiteral("Привязка")},
        {"no NUL at all (truncated)", utf16(QStringLiteral("abc")), QStringLiteral("abc")},
        {"odd trailing byte ignored", utf16(QStringLiteral("abc")) + QByteArray(1, 'x'), QStringLiteral("abc")},
        {"single byte", QByteArray(1, 'a'), QString()},
        {"stops at the first NUL", utf16(QStringLiteral("ab")) + QByteArray(2, '\0') + utf16(QStringLiteral("cd")),
         QStringLiteral("ab")},
        {"block larger than the text (4 bytes a character)",
         TzovRulesClipboardCodec::encode(QStringLiteral("xy")) + QByteArray(6, '\0'), QStringLiteral("xy")},
    };
    // Decoding reads whole two-byte units and stops at the first NUL unit or at the end of the
    // block. A lone trailing byte forms no unit, so the single byte 'a' decodes to empty text. In
    // "ab", 00 00, "cd", the text ends at "ab".
    for (const Case &c : cases)
        EXPECT_EQ(TzovRulesClipboardCodec::decode(c.block), c.text) << c.what;
    // encode appends a two-byte NUL after the characters. So "a" takes 4 bytes: 'a' and 0 for the
    // character, then 0 and 0 for the terminator.
    EXPECT_EQ(TzovRulesClipboardCodec::encode(QStringLiteral("a")), QByteArray("a\0\0\0", 4));
}

TEST(ClipboardCodecTest, RulesTravelAsAnOpcWidgetDocumentAndPasteAppends)
{
    TzovOpcListRules source;
    // The set rule gets one state whose condition is the remaining-state marker, so it has
    // something to serialise.
    auto set = new TzovOpcSetRule(QStringLiteral("Plant.Q1"), false, false);
    set->ListSetStates()->Add(new TzovOpcSetState(false, QString(), QStringLiteral("$OPC_REMAINING_STATE"), 0));
    source.Add(set);
    source.Add(new TzovOpcWriteRule(GetOpcEventOverName(QStringLiteral("$zovLeftClick")), trOpcTag, QStringLiteral("1"),
                                    trOpcTag, QStringLiteral("Plant.Cmd"), false, 192, false, true, false));
    // Both rules go into one document with a single attribute-free ListOpcObjs element under an
    // OpcWidget root.
    const QString xml = TzovRulesClipboardCodec::rulesToXml({source.Get(0), source.Get(1)});
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<OpcWidget")));
    EXPECT_EQ(xml.count(QStringLiteral("<ListOpcObjs")), 1);
    EXPECT_TRUE(xml.contains(QStringLiteral("<ListOpcObjs>"))) << "the element carries no attributes";
    EXPECT_EQ(source.Count(), 2) << "copying leaves the rules where they are";

    TzovOpcListRules target;
    // With the third argument true, xmlToRules only checks the text. It reports success but adds
    // nothing to the target.
    EXPECT_TRUE(TzovRulesClipboardCodec::xmlToRules(xml, &target, true));
    EXPECT_EQ(target.Count(), 0) << "a check pastes nothing";
    const QByteArray block = TzovRulesClipboardCodec::encode(xml);
    // Pasting the same block twice appends each time, so the count goes 0, 2, 4. The rules keep
    // their copied order: set rule first, write rule second.
    ASSERT_TRUE(TzovRulesClipboardCodec::xmlToRules(TzovRulesClipboardCodec::decode(block), &target, false));
    ASSERT_TRUE(TzovRulesClipboardCodec::xmlToRules(TzovRulesClipboardCodec::decode(block), &target, false));
    ASSERT_EQ(target.Count(), 4);
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(target.Get(0))->OpcName(), QStringLiteral("Plant.Q1"));
    EXPECT_EQ(static_cast<TzovOpcWriteRule *>(target.Get(1))->ReceiveValue(), QStringLiteral("Plant.Cmd"));

    // Nothing usable: no rules, no list, empty text; broken XML raises and pastes nothing.
    EXPECT_FALSE(
        TzovRulesClipboardCodec::xmlToRules(QStringLiteral("<OpcWidget><ListOpcObjs/></OpcWidget>"), &target, false));
    // A root with no ListOpcObjs, a list with no rules and empty text all return false rather than
    // throwing.
    EXPECT_FALSE(TzovRulesClipboardCodec::xmlToRules(QStringLiteral("<OpcWidget/>"), &target, false));
    EXPECT_FALSE(TzovRulesClipboardCodec::xmlToRules(QString(), &target, false));
    // A clipboard cut short in the middle of the document is not well-formed.
    const QByteArray truncated = block.left(block.size() / 2);
    EXPECT_THROW(TzovRulesClipboardCodec::xmlToRules(TzovRulesClipboardCodec::decode(truncated), &target, false),
                 classlib::Exception);
    EXPECT_EQ(target.Count(), 4);
}

TEST(DesignCaptionsTest, RuleGroupAndSimplifiedNameTexts)
{
    // A set rule with an empty OPC name is captioned with a placeholder; once named, the caption
    // is the name.
    TzovOpcSetRule set(QString(), false, false);
    EXPECT_EQ(TzovDesignCaptions::ruleCaption(&set), QStringLiteral("<элемент объекта>"));
    set.setOpcName(QStringLiteral("Q1"));
    EXPECT_EQ(TzovDesignCaptions::ruleCaption(&set), QStringLiteral("Q1"));
    // A write rule's caption is its receive value, here "Cmd".
    TzovOpcWriteRule write(nullptr, trOpcTag, QString(), trOpcTag, QStringLiteral("Cmd"), false, 192, false, true,
                           false);
    EXPECT_EQ(TzovDesignCaptions::ruleCaption(&write), QStringLiteral("Cmd"));
    EXPECT_EQ(TzovDesignCaptions::frameGroup(QStringLiteral("TFrameSwitch")),
              QStringLiteral("пронаследовано от \"TFrameSwitch\""));
    // cloneGroup puts its prefix before the clone text. An empty prefix leaves a leading space; an
    // extern-group prefix is followed by that space.
    EXPECT_EQ(TzovDesignCaptions::cloneGroup(QString(), QStringLiteral("rect1")), QStringLiteral(" от \"rect1\""));
    EXPECT_EQ(TzovDesignCaptions::cloneGroup(TzovDesignCaptions::externGroup(QStringLiteral("patterns/lamp.svg")),
                                             QStringLiteral("c")),
              QStringLiteral("из внешнего \"patterns/lamp.svg\" от \"c\""));

    // simplifiedShown drops the outer parentheses, so "(A)(B)" gives "A)(B". Text not of the form
    // "(...)" with something inside, such as "Q1", "()" or "(", shows as empty.
    struct Case {
        QString stored, shown;
    } shown[] = {{"(Q1)", "Q1"}, {"Q1", ""}, {"", ""}, {"()", ""}, {"(A)(B)", "A)(B"}, {"(", ""}};
    for (const Case &c : shown)
        EXPECT_EQ(TzovDesignCaptions::simplifiedShown(c.stored), c.shown) << c.stored.toStdString();
    // simplifiedStored trims the typed text and adds whichever parenthesis is missing. Blank input
    // stays empty, and a lone "(" becomes "()".
    struct Typed {
        QString typed, stored;
    } typed[] = {{"Q1", "(Q1)"},  {"  Q1 ", "(Q1)"}, {"(Q1)", "(Q1)"}, {"(Q1", "(Q1)"},
                 {"Q1)", "(Q1)"}, {"", ""},          {"   ", ""},      {"(", "()"}};
    for (const Typed &c : typed)
        EXPECT_EQ(TzovDesignCaptions::simplifiedStored(c.typed), c.stored) << c.typed.toStdString();
}

// Only the base name of the last path part is kept, with ".xml" added; both "/" and "\\" count as
// separators. Dot names, a trailing separator and blank input are refused. So is a name equal,
// ignoring case, to the application file's name or to a used file name. "FormSvg2" passes because
// only whole names clash.
TEST(BindingFileNameCheckTest, KeepsTheNamePartAndRefusesNamesThatWouldOverwriteAnotherFile)
{
    const QString appFile = QStringLiteral("/project/Dynamic/Ulvenor.xml");
    const QStringList used = {QStringLiteral("FormSvg.xml"), QStringLiteral("Switch.XML")};
    struct Case {
        QString answer;
        bool ok;
        QString fileName;
    } cases[] = {
        {"Main", true, "Main.xml"},
        {"Main.txt", true, "Main.xml"},
        {"../../etc/Main", true, "Main.xml"},
        {"C:\\Work\\Main.xml", true, "Main.xml"},
        {"", false, ""},
        {"   ", false, ""},
        {".", false, ""},
        {"..", false, ""},
        {"dir/..", false, ""},
        {"dir/", false, ""},
        {"Ulvenor", false, ""},
        {"ulvenor.XML", false, ""},
        {"formsvg", false, ""},
        {"SWITCH.xml", false, ""},
        {"FormSvg2", true, "FormSvg2.xml"},
    };
    for (const Case &c : cases) {
        const TzovBindingFileNameCheck::Result r = TzovBindingFileNameCheck::check(c.answer, appFile, used);
        EXPECT_EQ(r.ok, c.ok) << c.answer.toStdString();
        EXPECT_EQ(r.fileName, c.fileName) << c.answer.toStdString();
        // The error text is empty exactly when the check succeeds.
        EXPECT_EQ(r.error.isEmpty(), c.ok) << c.answer.toStdString();
    }
}

TEST(SvgValueCompareTest, NumbersCompareAsNumbersInTheCLocaleElseAsTexts)
{
    // A process locale with a decimal comma must not change the result.
    const QLocale saved;
    // Under the Russian default locale, with its decimal comma, "1,5" still differs from "1.5".
    // This shows numbers are parsed in the C locale: "1e1" equals "10" and " 1 " equals "1".
    // Non-numbers compare as case-sensitive text.
    QLocale::setDefault(QLocale(QLocale::Russian));
    struct Case {
        QString edited, current;
        bool same;
    } cases[] = {{"1", "1.0", true},   {"1.50", "1.5", true}, {"1,5", "1.5", false}, {"2", "1", false},
                 {"red", "red", true}, {"Red", "red", false}, {"", "", true},        {"1e1", "10", true},
                 {" 1 ", "1", true},   {"1", "one", false}};
    for (const Case &c : cases)
        EXPECT_EQ(zovSameSvgValue(c.edited, c.current), c.same)
            << c.edited.toStdString() << " / " << c.current.toStdString();
    // Restores the default taken before the change so later tests see the original locale.
    QLocale::setDefault(saved);
}
