/*
 * Tests the xsde schematic format through Document: a sample file loads into the expected pages,
 * objects, elements and parameters and saves back byte for byte, broken inputs fail with a message
 * naming the file, line and cause while leaving the document empty, nesting is limited by depth,
 * and a failed load or save leaves the document and the disk as they were. readAll and writeAll
 * are small file helpers for these checks.
 */
#include "platform/schematic/XsdeFormat.h"
#include "platform/classlib/Exception.h"
#include "platform/schematic/Document.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace schematic;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // EXPECT rather than ASSERT: on failure the test goes on and readAll returns an empty array,
    // so the comparison that uses it fails too.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT in a void helper returns only from the helper; the calling test continues, and its
    // later checks show what the failed write caused.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

const QString fixture = QStringLiteral(ULV_TEST_DATA "/substation.xsde");

} // namespace

TEST(XsdeFormat, LoadThenSaveGivesTheSameBytes)
{
    Document doc;
    doc.load(fixture);
    const QString out = QDir(testenv::makeTempDir()).filePath(QStringLiteral("copy.xsde"));
    doc.save(out);
    // Saving must reproduce the loaded file exactly, and saving also makes the new path the
    // document's file name.
    EXPECT_EQ(QString::fromUtf8(readAll(out)), QString::fromUtf8(readAll(fixture)));
    EXPECT_EQ(doc.fileName(), out);
}

TEST(XsdeFormat, LoadGivesTheModelTheFileDescribes)
{
    Document doc;
    doc.load(fixture);
    ASSERT_EQ(doc.pages().count(), 2);
    const Page *page = doc.pages().item(0);
    EXPECT_EQ(page->name(), QStringLiteral("Схема ПС"));
    EXPECT_EQ(page->width(), 400);
    ASSERT_EQ(page->objects().count(), 5);

    // Item 1 is the breaker Q1; its one element must point back to it through parentObject.
    const Object *q1 = page->objects().item(1);
    EXPECT_EQ(q1->shape(), QStringLiteral("breaker"));
    EXPECT_EQ(q1->ident(), QStringLiteral("Q1"));
    ASSERT_EQ(q1->elements().count(), 1);
    EXPECT_EQ(q1->elements().item(0)->parentObject(), q1);
    EXPECT_EQ(q1->elements().item(0)->paramValue(QStringLiteral("текст")), QStringLiteral("Q1\n10 кВ"));

    const Param *state = q1->params()->item(QStringLiteral("состояние"));
    ASSERT_NE(state, nullptr);
    const ParamInfo info = state->info();
    EXPECT_EQ(info.kind, ParamKind::Choice);
    EXPECT_EQ(info.flags, ParamFlag::Published);
    EXPECT_EQ(info.description, QStringLiteral("Положение аппарата"));
    EXPECT_EQ(state->listText(), QStringLiteral("включен;отключен"));

    const Param *type = q1->params()->item(QStringLiteral("Тип"));
    // Of three elements, label(1) is empty and label(2) has text; the value joins the elements
    // with ';', and the last of them is empty.
    ASSERT_TRUE(type->isArray());
    EXPECT_EQ(type->info().arrayLength, 3);
    EXPECT_EQ(type->label(1), QString());
    EXPECT_EQ(type->label(2), QStringLiteral("фаза B"));
    EXPECT_EQ(type->value(), QStringLiteral("ВМП-10;ВМП-10;"));

    const Params *passport = q1->params()->group(QStringLiteral("Паспорт"));
    ASSERT_NE(passport, nullptr);
    EXPECT_EQ(passport->count(), 2);
    // The escaped markup characters of the attribute come back decoded.
    EXPECT_EQ(passport->item(0)->value(), QStringLiteral("№ 1 & <Ко> \"ЭЗ\""));
    // flags() gives the raw number, here 3.
    EXPECT_EQ(passport->item(1)->flags(), 3);
    // A name can be both a group and a parameter; read as a parameter, the group's own value is
    // empty.
    EXPECT_EQ(q1->params()->item(QStringLiteral("Паспорт"))->value(), QString());

    // Masked, so the check holds whatever other flags the parameter carries.
    EXPECT_EQ(q1->params()->item(QStringLiteral("Защиты"))->info().flags & ParamFlag::MultiChoice,
              ParamFlag::MultiChoice);
    EXPECT_TRUE(doc.pages().item(1)->objects().count() == 0);
}

TEST(XsdeFormat, ABrokenFileIsAClearErrorAndLoadsNothing)
{
    struct Case {
        const char *what;
        QByteArray data;
        const char *expectedLine;
        const char *expectedCause;
    };
    const Case cases[] = {
        {"empty file", "", "строка 1", ""},
        {"not XML", "это не схема", "строка 1", ""},
        {"cut short", "<?xml version=\"1.0\"?>\n<xsde version=\"1\">\n  <page>\n", "строка", ""},
        {"other root", "<svg/>", "строка 1", "корневой элемент «svg»"},
        {"newer version", "<xsde version=\"2\"/>", "строка 1", "версия формата «2»"},
        {"unknown kind",
         "<xsde version=\"1\">\n<page>\n<object shape=\"rect\">\n<param name=\"x\" kind=\"complex\"/>"
         "</object></page></xsde>",
         "строка 4", "неизвестный вид параметра «complex»"},
        {"flags not a number",
         "<xsde version=\"1\"><page><object><param name=\"x\" flags=\"всё\"/></object></page></xsde>", "строка 1",
         "атрибут flags"},
        {"nameless parameter", "<xsde version=\"1\"><page><object><param value=\"1\"/></object></page></xsde>",
         "строка 1", "нет имени"},
        {"repeated parameter",
         "<xsde version=\"1\"><page><object><param name=\"x\"/>\n<param name=\"x\"/></object></page></xsde>",
         "строка 2", "«x» повторяется"},
        {"negative page size", "<xsde version=\"1\"><page width=\"-5\"/></xsde>", "строка 1", "атрибут width"},
        {"stray element in a page", "<xsde version=\"1\"><page><rect/></page></xsde>", "строка 1", "«rect»"},
        // 50,000 nested objects used to overflow the stack of the release program.
        {"objects nested too deep",
         "<xsde version=\"1\"><page>" + testenv::nested("<object>", "</object>", 50'000) + "</page></xsde>", "строка 1",
         "вложенность элементов глубже 256 уровней"},
        {"groups nested too deep",
         "<xsde version=\"1\"><page><object>" +
             testenv::nested("<param name=\"g\" kind=\"group\">", "</param>", 50'000) + "</object></page></xsde>",
         "строка 1", "вложенность элементов глубже 256 уровней"},
    };
    // Each case loads into a fresh document, so one case's failure leaves nothing behind for the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        try {
            doc.loadFromData(c.data, QStringLiteral("broken.xsde"));
            // Reached only when loadFromData returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const classlib::Exception &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Файл схемы «broken.xsde» не прочитан: "))) << e.what();
            // An empty expectedCause is contained in any message, so those cases check only the
            // line; the "cut short" case checks only that some line is named.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expectedLine))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expectedCause))) << e.what();
        }
        // Whatever was read before the error is dropped: the document stays empty and holds no
        // objects.
        EXPECT_TRUE(doc.isEmpty());
        EXPECT_TRUE(doc.allObjects().isEmpty());
    }
}

TEST(XsdeFormat, NestingUpToTheLimitLoadsAndSaves)
{
    // xsde, page and kMaxXsdeDepth - 2 objects.
    const int objects = kMaxXsdeDepth - 2;
    Document doc;
    doc.loadFromData("<xsde version=\"1\"><page>" + testenv::nested("<object shape=\"g\">", "</object>", objects) +
                         "</page></xsde>",
                     QStringLiteral("deep.xsde"));
    // The deepest allowed nesting loads whole, and writeXsde writes every level back.
    EXPECT_EQ(doc.allObjects().size(), objects);
    EXPECT_EQ(writeXsde(doc).count("<object"), objects);
}

TEST(XsdeFormat, AFailedLoadKeepsWhatTheDocumentHeld)
{
    Document doc;
    doc.load(fixture);
    // The first object's rtid identifies the loaded objects: if it is unchanged after the failed
    // loads, the document was not loaded again.
    const int rtid = doc.allObjects().first()->rtid();
    const QString dir = testenv::makeTempDir();
    const QString broken = QDir(dir).filePath(QStringLiteral("broken.xsde"));
    // Repeats parameter x and ends unclosed, so loading fails.
    writeAll(broken, "<xsde version=\"1\"><page><object><param name=\"x\"/><param name=\"x\"/>");

    EXPECT_THROW(doc.load(broken), classlib::Exception);
    // A missing file fails too, and neither failure changes the file name, the pages or the
    // objects.
    EXPECT_THROW(doc.load(QDir(dir).filePath(QStringLiteral("missing.xsde"))), classlib::Exception);
    EXPECT_EQ(doc.fileName(), fixture);
    EXPECT_EQ(doc.pages().count(), 2);
    EXPECT_EQ(doc.allObjects().first()->rtid(), rtid);
}

TEST(XsdeFormat, AFailedSaveLeavesTheOldFile)
{
    Document doc;
    doc.load(fixture);
    const QString dir = testenv::makeTempDir();
    // The target is a folder: the write cannot succeed, and nothing may be half-written.
    const QString target = QDir(dir).filePath(QStringLiteral("taken.xsde"));
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("taken.xsde")));
    EXPECT_THROW(doc.save(target), classlib::Exception);
    EXPECT_EQ(doc.fileName(), fixture);
    // No file, temporary or partial, is left in the folder after the failed save, and the file
    // name stays that of the first load.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());
}

TEST(XsdeFormat, ABuiltDocumentSurvivesARoundTrip)
{
    // Texts with markup characters, line breaks and leading blanks come back unchanged.
    Document doc;
    Page *page = doc.addPage(QStringLiteral("Лист"));
    Object *o = page->addObject(QStringLiteral("text"));
    o->params()->add(QStringLiteral("текст"), QStringLiteral("  a < b & c > \"d\"\r\n\te  "));
    Param *arr = o->params()->add(QStringLiteral("Фазы"), ParamKind::Text, ParamFlag::Published | ParamFlag::Array);
    arr->resizeArray(2);
    // Positions count from 1: after resizing to 2, position 2 gets B and position 1 stays empty,
    // which gives ";B" below.
    arr->setElementValue(2, QStringLiteral("B"));
    // An element whose shape the code does not know must be kept, shape and all.
    o->addElement(QStringLiteral("future-shape"))->setIdent(QStringLiteral("x"));

    Document copy;
    copy.loadFromData(doc.saveToData(), QStringLiteral("mem"));
    // Saving what was loaded gives the same bytes as saving the original.
    EXPECT_EQ(copy.saveToData(), doc.saveToData());
    const Object *c = copy.pages().item(0)->objects().item(0);
    EXPECT_EQ(c->paramValue(QStringLiteral("текст")), QStringLiteral("  a < b & c > \"d\"\r\n\te  "));
    EXPECT_EQ(c->params()->item(QStringLiteral("Фазы"))->value(), QStringLiteral(";B"));
    EXPECT_EQ(c->elements().item(0)->shape(), QStringLiteral("future-shape"));
}
