/*
 * Tests how a schematic-file binding reads and writes binding files, and the XML scalar and text
 * readers beneath it. Most tests drive a TzovOpcOrsanWidget through LoadFromFile or Load, then
 * check either the object tree it built or the bytes that SaveToFile or Save wrote, against
 * fixture files. The error tests expect problems as classlib exceptions whose message names the
 * file, element or attribute, and some also check that no box is recorded and that the exception
 * is not an exit. The last tests call the zovOpcXml readers directly on pugixml nodes, comparing
 * them with classlib's Variant conversion and with what a live SharedTexts scope shares.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcListSetProperties.h"
#include "opccore/model/zovOpcWidgets.h"
#include "opccore/model/zovOpcXmlValues.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Variant.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/XmlFile.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

using namespace bindingtest;

namespace {

// Reads a binding file as a schematic-file binding does and writes it to target.
void loadAndSave(const QString &source, const QString &target)
{
    // The owner is null, so the binding has no application host, and load errors come back to the
    // caller as exceptions, as the unparsable-file test expects.
    TzovOpcOrsanWidget widget(nullptr, source);
    widget.LoadFromFile(source);
    // The target's folder need not exist: the golden test passes a path under a fresh "sub"
    // folder, so this save is expected to create it.
    widget.SaveToFile(target);
}

// The cast is unchecked: the caller must pass the index of a set rule in obj's rule list, as the
// fixtures fix it.
TzovOpcSetRule *setRule(TzovOpcObj *obj, int index)
{
    return static_cast<TzovOpcSetRule *>(obj->ListRules()->Get(index));
}
// The same unchecked cast for a write rule, so index must name one; in the golden file's breaker
// these sit from index 3 on.
TzovOpcWriteRule *writeRule(TzovOpcObj *obj, int index)
{
    return static_cast<TzovOpcWriteRule *>(obj->ListRules()->Get(index));
}

} // namespace

// Each fixture, read and written again, must come back byte for byte, so the writer keeps whatever
// distinguishes the two files: encoding, attribute order and layout.
TEST(BindingFile, GoldenFilesAreWrittenBackByteForByte)
{
    for (const char *name : {"full-utf8.xml", "full-1251.xml"}) {
        SCOPED_TRACE(name);
        // Each fixture gets its own fresh folder, so one round's output can never be read as the
        // next round's.
        const QString target = testenv::makeTempDir() + QStringLiteral("/sub/out.xml");
        loadAndSave(fixture(QString::fromLatin1(name)), target);
        expectSameBytes(readBytes(target), readBytes(fixture(QString::fromLatin1(name))));
    }
}

// Field-by-field check of the tree the reader builds, run on both fixtures, so both encodings must
// yield the same objects.
TEST(BindingFile, ReadsEveryElementOfTheGoldenFile)
{
    for (const char *name : {"full-utf8.xml", "full-1251.xml"}) {
        SCOPED_TRACE(name);
        TzovOpcOrsanWidget widget(nullptr, fixture(QString::fromLatin1(name)));
        widget.LoadFromFile(fixture(QString::fromLatin1(name)));
        EXPECT_EQ(widget.LastSelObjName(), QStringLiteral("Выключатель_1"));
        EXPECT_EQ(widget.ListUserFuncNames(),
                  QStringList({QStringLiteral("confirm_write"), QStringLiteral("set_bits")}));

        TzovOpcListObjs *objs = widget.ListOpcObjs();
        ASSERT_EQ(objs->Count(), 2);
        TzovOpcObj *breaker = objs->GetOpcObjOverNameDynObj(QStringLiteral("Выключатель_1"));
        ASSERT_TRUE(breaker);
        EXPECT_EQ(breaker->OpcName(), QStringLiteral("Ячейка_1\\Выключатель"));
        EXPECT_FALSE(breaker->VisibleNoConnected());
        EXPECT_TRUE(breaker->VisibleAsParent());
        // Rule 0 is the set rule checked below, and rules 3 to 6 are the write rules; the casts in
        // setRule and writeRule rely on this order.
        ASSERT_EQ(breaker->ListRules()->Count(), 8);

        TzovOpcSetRule *position = setRule(breaker, 0);
        EXPECT_EQ(position->TypeRule(), trSetProperty);
        EXPECT_TRUE(position->IsBlink());
        TzovOpcListSetStates *states = position->ListSetStates();
        ASSERT_EQ(states->Count(), 4);
        EXPECT_TRUE(states->Get(0)->IsCheckQuality());
        EXPECT_EQ(states->Get(0)->Value(), QStringLiteral("1")); // sqAlarmed
        // Speeds are held as pointers into the zovOpcSpeeds table, so the test compares identity
        // with a table entry, not a copied value.
        EXPECT_EQ(states->Get(0)->OpcSpeedBlink(), &zovOpcSpeeds[3]);
        EXPECT_EQ(states->Get(1)->Rotation()->OpcSpeed(), &zovOpcSpeeds[2]);
        EXPECT_FALSE(states->Get(1)->Rotation()->Clockwise());
        EXPECT_TRUE(states->Get(1)->IsPassBlink());
        EXPECT_TRUE(states->Get(1)->IsBlinkAlternative());
        EXPECT_EQ(states->Get(2)->Flags(), 5u);
        EXPECT_TRUE(states->Get(2)->ValueAsDateTimeStamp());
        EXPECT_EQ(states->Get(2)->Conditions(), QStringLiteral(">"));
        EXPECT_EQ(states->Get(2)->LinearMotion()->Direction(), dUp);
        EXPECT_TRUE(states->Get(2)->LinearMotion()->IsPass());
        const TzovOpcSetProperty *visible = states->Get(2)->ListSetProperties()->Get(0);
        EXPECT_EQ(visible->TypeKind(), 3);
        EXPECT_EQ(visible->PossibleValues(), QStringLiteral("False\r\nTrue"));
        EXPECT_TRUE(position->IsRotation());
        EXPECT_TRUE(position->IsLinearMotion());
        const TzovOpcSetProperty *caption = states->Get(3)->ListSetProperties()->Get(1);
        // The two fixtures carry different caption texts at this spot, so the expected value
        // depends on which file is being read.
        EXPECT_EQ(caption->Value(), QString::fromLatin1(name) == QLatin1String("full-1251.xml")
                                        ? QStringLiteral("Нет данных ✓")
                                        : QStringLiteral("Нет данных"));

        ASSERT_TRUE(position->UserFunc());
        // The caption is the function name followed by its quoted arguments in parentheses,
        // separated by commas.
        EXPECT_EQ(position->UserFunc()->GetCaption(), QStringLiteral("set_bits ( \"Маска\", \"Блокировка\" )"));
        EXPECT_EQ(position->UserFunc()->Get(1)->TypeSource(), tsOpcTag);
        EXPECT_TRUE(position->UserFunc()->Get(1)->IsAsString());

        // Index 3 is the first write rule: it must carry an event object, a tag source and a
        // component property as receiver.
        TzovOpcWriteRule *toProperty = writeRule(breaker, 3);
        EXPECT_EQ(toProperty->OpcEvent()->TypeEvent, teLeftDblClick);
        EXPECT_EQ(toProperty->TypeSource(), trOpcTag);
        EXPECT_EQ(toProperty->TypeReceive(), trPropComp);
        EXPECT_FALSE(toProperty->IsSourceConst());
        EXPECT_TRUE(toProperty->IsSetOpcName());
        // The receive value holds a quote and an ampersand, so the reader must undo XML escaping
        // exactly.
        EXPECT_EQ(writeRule(breaker, 4)->ReceiveValue(), QStringLiteral("Ячейка_1\\Текст \"А\" & Б"));
        EXPECT_EQ(writeRule(breaker, 5)->OpcEvent()->TypeEvent, teRightUp);
        TzovOpcWriteRule *confirmed = writeRule(breaker, 6);
        EXPECT_EQ(confirmed->SourceQuality(), 216);
        ASSERT_TRUE(confirmed->UserFunc());
        EXPECT_EQ(confirmed->UserFunc()->Name(), QStringLiteral("confirm_write"));
        EXPECT_EQ(breaker->ListSetAlwaysProps()->GetPropOverName(QStringLiteral("opacity"))->Inherited_(), true);
    }
}

// The output is compared with a separate expected fixture, not with the input, because the writer
// rewrites the older layout in the current form.
TEST(BindingFile, FileOfTheOlderWriterReadsAndIsWrittenInTheCurrentForm)
{
    // Write rules before set rules, optional attributes missing, braces, a middle click,
    // booleans in other spellings, names this version does not know, unsorted objects and
    // elements that nothing reads.
    const QString target = testenv::makeTempDir() + QStringLiteral("/out.xml");
    loadAndSave(fixture(QStringLiteral("original-in.xml")), target);
    expectSameBytes(readBytes(target), readBytes(fixture(QStringLiteral("original-out.xml"))));
}

TEST(BindingFile, OlderFileReadsWithTheDefaultsAndKeepsWhatItCannotName)
{
    // The same older file, now checked for the defaults filled in and the unknown names kept.
    TzovOpcOrsanWidget widget(nullptr, fixture(QStringLiteral("original-in.xml")));
    widget.LoadFromFile(fixture(QStringLiteral("original-in.xml")));
    TzovOpcListObjs *objs = widget.ListOpcObjs();
    ASSERT_EQ(objs->Count(), 2);
    EXPECT_EQ(objs->Get(0)->NameObj(), QStringLiteral("Label1"));
    TzovOpcObj *obj = objs->Get(1);
    EXPECT_EQ(obj->OpcName(), QStringLiteral("Ячейка_2\\Разъединитель"));
    EXPECT_TRUE(obj->VisibleNoConnected());
    EXPECT_FALSE(obj->VisibleAsParent());

    // Set rules first, whatever the order in the file.
    ASSERT_EQ(obj->ListRules()->Count(), 3);
    // The file lists write rules first, yet after reading, the set rule is at index 0 and the
    // write rules follow.
    EXPECT_EQ(obj->ListRules()->Get(0)->TypeRule(), trSetProperty);
    EXPECT_EQ(obj->ListRules()->Get(1)->TypeRule(), trWrite);
    EXPECT_EQ(obj->ListRules()->Get(2)->TypeRule(), trWrite);

    auto *middle = static_cast<TzovOpcWriteRule *>(obj->ListRules()->Get(1));
    // The middle-click event has no event object, so OpcEvent is null while typeEventCode still
    // holds the raw code, keeping it from being lost.
    EXPECT_EQ(middle->OpcEvent(), nullptr);
    EXPECT_EQ(middle->typeEventCode(), 5);
    EXPECT_TRUE(middle->IsSourceConst());
    EXPECT_FALSE(middle->IsSetOpcName());
    EXPECT_EQ(middle->TypeSource(), trOpcTag);
    EXPECT_EQ(middle->TypeReceive(), trOpcTag);
    EXPECT_EQ(middle->ReceiveValue(), QStringLiteral("Команда"));
    auto *unbraced = static_cast<TzovOpcWriteRule *>(obj->ListRules()->Get(2));
    // The receive value keeps its surrounding spaces verbatim, and the raw receive code stays
    // readable through TypeReceiveCode.
    EXPECT_EQ(unbraced->ReceiveValue(), QStringLiteral("  y  "));
    EXPECT_EQ(unbraced->TypeReceiveCode(), 3);

    auto *rule = static_cast<TzovOpcSetRule *>(obj->ListRules()->Get(0));
    TzovOpcSetState *unknown = rule->ListSetStates()->Get(0);
    // A quality name the reader does not know gives no flags, and its text is kept aside in
    // unknownQualityName.
    EXPECT_EQ(unknown->Flags(), 0u);
    EXPECT_EQ(unknown->unknownQualityName(), QStringLiteral("sqFoo"));
    EXPECT_EQ(unknown->OpcSpeedBlink(), nullptr) << "IsBlink false: no blinking is read";
    TzovOpcSetState *user = rule->ListSetStates()->Get(1);
    EXPECT_EQ(user->Value(), QStringLiteral("4"));
    // An unknown speed name falls back to the first table entry while the name itself is kept; an
    // unknown direction falls back the same way.
    EXPECT_EQ(user->Rotation()->OpcSpeed(), &zovOpcSpeeds[0]);
    EXPECT_EQ(user->Rotation()->unknownSpeedName(), QStringLiteral("tbTurbo"));
    EXPECT_EQ(user->LinearMotion()->Direction(), dRight);
    EXPECT_EQ(user->LinearMotion()->unknownDirectionName(), QStringLiteral("dDiagonal"));

    TzovOpcUserFunc *func = rule->UserFunc();
    ASSERT_EQ(func->Count(), 3);
    EXPECT_EQ(func->Get(0)->Value(), QStringLiteral("x")) << "an item argument loses its braces";
    EXPECT_EQ(func->Get(1)->Value(), QStringLiteral(" {y} ")) << "a constant keeps them";
    EXPECT_EQ(func->Get(2)->Value(), QStringLiteral(" {z} "));
    // An unknown source type reads as tsConst with its name kept, which is why this argument keeps
    // its braces like the constant before it.
    EXPECT_EQ(func->Get(2)->unknownTypeSourceName(), QStringLiteral("tsScript"));
    EXPECT_EQ(func->Get(2)->TypeSource(), tsConst);
}

// An unknown name must not be read as a number that happens to match a real state.
TEST(BindingFile, UnknownNamesNeverMatch)
{
    TzovOpcOrsanWidget widget(nullptr, fixture(QStringLiteral("original-in.xml")));
    widget.LoadFromFile(fixture(QStringLiteral("original-in.xml")));
    // The second object's first rule: the set rule whose state 0 has the unknown quality name.
    auto *rule = static_cast<TzovOpcSetRule *>(widget.ListOpcObjs()->Get(1)->ListRules()->Get(0));
    // The unknown quality state would read as 0 (sqBad) if its name were taken as a number.
    EXPECT_FALSE(rule->ListSetStates()->Get(0)->IsActive(classlib::Variant(), 0, 0));
    // index starts at 0, and the search must pass over the unknown state and return state 1.
    int index = 0;
    EXPECT_EQ(rule->ListSetStates()->GetNextActiveState(classlib::Variant(), 0, 0, index),
              rule->ListSetStates()->Get(1));
}

TEST(BindingFile, RequiredAttributeMissingRaisesAndKeepsWhatWasRead)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/broken.xml");
    // The write rule lacks SourceQuality, so reading stops there; the set rule before it has no
    // states and reads without error.
    writeBytes(file, "<OpcWidget>"
                     "<ListOpcObjs NameObj=\"A\" OpcName=\"a\" VisNoCon=\"true\" VisAsParent=\"false\">"
                     "<ListSetRules OpcName=\"x\" IsAsString=\"false\" IsBlink=\"false\"/>"
                     "<ListWriteRules TypeEvent=\"1\" IsWriteQuality=\"true\" IsSourceAsString=\"false\"/>"
                     "</ListOpcObjs></OpcWidget>");
    // The constructor's path points nowhere, so only the file given to LoadFromFile is read.
    TzovOpcOrsanWidget widget(nullptr, QStringLiteral("/nowhere/b.xsde"));
    const QString message = raisedMessage([&] { widget.LoadFromFile(file); });
    EXPECT_TRUE(message.contains(QStringLiteral("\"SourceQuality\""))) << message.toStdString();
    // The message names the missing attribute and also the element together with its ordinal, so
    // the engineer can find it in the file.
    EXPECT_TRUE(message.contains(QStringLiteral("\"ListWriteRules\" № 1"))) << message.toStdString();
    // The exception leaves the binding marked as not loaded.
    EXPECT_FALSE(widget.isLoaded());
}

// The model shows nothing: without a host that ends the program, an unparsable file is
// raised with the message the application object would show.
TEST(BindingFile, UnparsableFileIsRaisedWithItsMessageAndNoBox)
{
    // Two kinds of failure: mismatched tags, which the parser refuses, and a well-formed document
    // whose root is not the expected one.
    for (const QByteArray &bytes : {QByteArray("<OpcWidget><ListOpcObjs></OpcWidget>"), QByteArray("<Other/>")}) {
        const QString file = testenv::makeTempDir() + QStringLiteral("/bad.xml");
        writeBytes(file, bytes);
        TzovOpcOrsanWidget widget(nullptr, QString());
        // exited starts true, so a load that raises nothing fails the test as surely as an exit
        // does.
        bool exited = true;
        QString message;
        try {
            widget.LoadFromFile(file);
        } catch (const classlib::Exception &e) {
            exited = e.isExit();
            message = e.message();
        }
        EXPECT_FALSE(exited);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка чтения файла ") + file + QLatin1Char('\n')))
            << message.toStdString();
        // The reason after the first line is either the parser's line position or the unexpected
        // root name, depending on which file was read.
        EXPECT_TRUE(message.contains(QStringLiteral("строка 1")) || message.contains(QStringLiteral("\"Other\"")))
            << "the reason follows: " << message.toStdString();
        // Nothing is recorded: the model shows no box of its own.
        EXPECT_TRUE(testenv::recorder().records().isEmpty());
    }
}

TEST(BindingFile, NewDocumentIsUtf8WithoutEncodingDeclaration)
{
    const QString folder = testenv::makeTempDir();
    TzovOpcOrsanWidget widget(nullptr, folder + QStringLiteral("/a.xsde"));
    // New starts an empty document; the objects, rules and function names below are then added in
    // code.
    widget.New();
    auto *obj = new TzovOpcObj(QStringLiteral("Объект"), QStringLiteral("Имя"), true, false);
    widget.ListOpcObjs()->Add(obj);
    auto *rule = new TzovOpcSetRule(QStringLiteral("x"), false, true);
    rule->ListSetStates()->Add(new TzovOpcSetState(false, QString(), QStringLiteral("="), 0));
    obj->ListRules()->Add(rule);
    widget.ListUserFuncNames().append(QStringLiteral("f"));
    // Save writes a.xml next to a.xsde, the name given to the constructor; the expected path shows
    // the binding file taking the .xml extension.
    widget.Save();
    // A new document is written as UTF-8 with no encoding declaration, indented by two spaces, and
    // a Blinking element appears even though no blinking was set.
    EXPECT_EQ(readBytes(folder + QStringLiteral("/a.xml")),
              QByteArray("<?xml version=\"1.0\"?>\n"
                         "<OpcWidget LastSelObjName=\"\">\n"
                         "  <ListOpcObjs NameObj=\"Объект\" OpcName=\"Имя\" VisNoCon=\"true\" VisAsParent=\"false\">\n"
                         "    <ListSetRules OpcName=\"x\" IsAsString=\"false\" IsBlink=\"true\">\n"
                         "      <ListSetStates IsCheckQuality=\"false\" Value=\"\" Conditions=\"=\" Flags=\"0\">\n"
                         "        <Blinking TypeBlink=\"tbNone\" IsPass=\"false\" />\n"
                         "      </ListSetStates>\n"
                         "    </ListSetRules>\n"
                         "  </ListOpcObjs>\n"
                         "  <ListUserFuncNames>f</ListUserFuncNames>\n"
                         "</OpcWidget>\n"));
}

TEST(BindingFile, FailedWriteKeepsTheOldFile)
{
    const QString folder = testenv::makeTempDir();
    const QString target = folder + QStringLiteral("/a.xml");
    writeBytes(target, readBytes(fixture(QStringLiteral("full-utf8.xml"))));
    TzovOpcOrsanWidget widget(nullptr, folder + QStringLiteral("/a.xsde"));
    // Load with no argument reads a.xml, found from the a.xsde name, just as Save writes it.
    widget.Load();
    widget.ListOpcObjs()->Delete(0);
    widget.Modified();
    // One injected write failure: the first Save raises, the old file stays as it was and the
    // binding stays modified; the second Save succeeds and clears the flag.
    testenv::injectWriteFailures(1);
    EXPECT_FALSE(raisedMessage([&] { widget.Save(); }).isEmpty());
    EXPECT_TRUE(widget.IsModified());
    EXPECT_EQ(readBytes(target), readBytes(fixture(QStringLiteral("full-utf8.xml"))));
    widget.Save();
    EXPECT_FALSE(widget.IsModified());
    EXPECT_NE(readBytes(target), readBytes(fixture(QStringLiteral("full-utf8.xml"))));
}

// The forms the core writes are read without the class library's conversion; every text
// reads as that conversion reads it, or raises where it refuses.
TEST(BindingFile, ScalarsReadAsTheClassLibraryConvertsThem)
{
    // The texts lie on either side of each type's limit (255 and 256, 65535 and 65536, 4294967295
    // and 4294967296), with signs, spaces, exponent, hex prefix, letters and empty text besides.
    const char *const texts[] = {
        "true",       "false",      "TRUE",      "False",      "1",  "0",  "2",  "007", "255", "256",  "65535", "65536",
        "4294967295", "4294967296", "123456789", "1234567890", "-1", "+5", " 5", "5 ",  "1e3", "0x10", "abc",   ""};
    const QString file = QStringLiteral("scalars.xml");
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        pugi::xml_document doc;
        pugi::xml_node e = doc.append_child("E");
        e.append_attribute("V").set_value(text);
        // An empty text counts as a refusal before any conversion, so for "" every reader is
        // expected to raise whatever changeType would do with it.
        const auto expected = [&](quint16 type, classlib::Variant &out) {
            const QString value = QString::fromUtf8(text);
            return !value.isEmpty() && classlib::changeType(classlib::Variant::fromString(value), type, out);
        };
        // Where the library's conversion succeeds, the reader must return the same value cut to
        // its type; where it refuses, the reader must raise with a message that is not empty.
        const auto check = [&](quint16 type, auto read, auto convertResult) {
            classlib::Variant out;
            if (expected(type, out)) {
                EXPECT_EQ(read(), convertResult(out));
            } else {
                EXPECT_FALSE(raisedMessage([&] { read(); }).isEmpty());
            }
        };
        check(
            classlib::VT_BOOL, [&] { return zovOpcXml::readBool(e, "V", file); },
            [](const classlib::Variant &v) { return v.toBool(); });
        check(
            classlib::VT_UI1, [&] { return zovOpcXml::readUInt8(e, "V", file); },
            [](const classlib::Variant &v) { return quint8(v.toInt64()); });
        check(
            classlib::VT_UI2, [&] { return zovOpcXml::readUInt16(e, "V", file); },
            [](const classlib::Variant &v) { return quint16(v.toInt64()); });
        check(
            classlib::VT_UI4, [&] { return zovOpcXml::readUInt32(e, "V", file); },
            [](const classlib::Variant &v) { return quint32(v.toInt64()); });
    }
}

// Within one file's read a repeated text is one string; a missing attribute and an empty one
// read as they do without it.
TEST(BindingFile, RepeatedTextsOfOneReadShareOneString)
{
    pugi::xml_document doc;
    pugi::xml_node a = doc.append_child("A");
    a.append_attribute("Name").set_value("BrushColor");
    a.append_attribute("Empty").set_value("");
    pugi::xml_node b = doc.append_child("B");
    b.append_attribute("Name").set_value("BrushColor");
    // Read outside any SharedTexts scope, these give the null and empty results that the shared
    // reads below must match.
    const QString missingAlone = zovOpcXml::readText(a, "Missing");
    const QString emptyAlone = zovOpcXml::readText(a, "Empty");
    {
        // While shared lives, an equal text read from any node comes back as one string, so first
        // and second point at the same characters.
        const zovOpcXml::SharedTexts shared;
        const QString first = zovOpcXml::readText(a, "Name");
        const QString second = zovOpcXml::readText(b, "Name");
        EXPECT_EQ(first, QStringLiteral("BrushColor"));
        EXPECT_EQ(first.constData(), second.constData());
        EXPECT_EQ(zovOpcXml::readText(a, "Missing").isNull(), missingAlone.isNull());
        EXPECT_EQ(zovOpcXml::readText(a, "Empty").isNull(), emptyAlone.isNull());
        // A missing attribute on a node read for the first time under sharing still reads as
        // empty.
        EXPECT_TRUE(zovOpcXml::readText(b, "Missing").isEmpty());
    }
    // Once the scope has ended, equal texts are separate strings again.
    EXPECT_NE(zovOpcXml::readText(a, "Name").constData(), zovOpcXml::readText(b, "Name").constData());
}

// The property values of one read share what names the property; a value that changes its
// kind or its allowed values changes it for itself only, and a value read alone or made in
// code shares nothing.
TEST(BindingFile, PropertyValuesOfOneReadShareTheirDescriptionUntilOneChangesIt)
{
    pugi::xml_document doc;
    // Each call adds one ListSetStates node with two properties that share type, kind and allowed
    // values and differ only in name, all holding the given value.
    const auto state = [&](const char *value) {
        pugi::xml_node s = doc.append_child("ListSetStates");
        for (const char *name : {"BrushColor", "PenColor"}) {
            pugi::xml_node p = s.append_child("ListSetProp");
            p.append_attribute("Name").set_value(name);
            p.append_attribute("Value").set_value(value);
            p.append_attribute("NameType").set_value("TColor");
            p.append_attribute("TypeKind").set_value("1");
            p.append_attribute("PossibleValues").set_value("");
            p.append_attribute("IsPass").set_value("false");
        }
        return s;
    };
    const pugi::xml_node red = state("$000000FF"), green = state("$0000FF00");
    TzovOpcListSetProperties first, second, alone;
    {
        // Both lists are read under one scope, while alone is read after it, so only first and
        // second may share.
        const zovOpcXml::SharedTexts shared;
        first.LoadFromXML(red);
        second.LoadFromXML(green);
    }
    alone.LoadFromXML(red);
    ASSERT_EQ(first.Count(), 2);
    ASSERT_EQ(second.Count(), 2);
    // The property names of the two lists read under one scope share their characters; the list
    // read alone does not.
    EXPECT_EQ(first[0]->Name().constData(), second[0]->Name().constData());
    EXPECT_NE(first[0]->Name().constData(), alone[0]->Name().constData());
    EXPECT_EQ(second[1]->Name(), QStringLiteral("PenColor"));
    EXPECT_EQ(second[0]->Value(), QStringLiteral("$0000FF00"));

    // Changing kind and allowed values on one property must leave its name and type as read, and
    // must not reach the same property in the other lists.
    first[0]->setTypeKind(3);
    first[0]->setPossibleValues(QStringLiteral("clRed\nclGreen"));
    EXPECT_EQ(first[0]->TypeKind(), 3);
    EXPECT_EQ(first[0]->PossibleValues(), QStringLiteral("clRed\nclGreen"));
    EXPECT_EQ(first[0]->Name(), QStringLiteral("BrushColor"));
    EXPECT_EQ(first[0]->NameType(), QStringLiteral("TColor"));
    for (const TzovOpcSetProperty *other : {second[0], alone[0]}) {
        EXPECT_EQ(other->TypeKind(), 1);
        EXPECT_TRUE(other->PossibleValues().isEmpty());
    }
}
