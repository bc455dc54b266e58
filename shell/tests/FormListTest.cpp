/*
 * Checks the form-list XML reader and writer. Loading a file gives the windows in file order, with
 * their names and the optional Capacity, and saving writes them back in the code page the file
 * declared. A list built in memory also survives a save and a reload. writeFile and readFile move
 * raw bytes through a fresh temp directory, so each case controls the exact encoding declaration.
 * Malformed XML, a wrong root element and a missing file are each expected to throw Exception
 * rather than return an empty list.
 */
#include "shell/FormList.h"

#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace classlib;

namespace {
// Each call makes its own temp directory, so the fixed file name never collides between cases.
QString writeFile(const QByteArray &data)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ListOfForms.xml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(FormList, ReadsWindowsInOrderAndKeepsTheEncoding)
{
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<FormList Capacity=\"8\"><Forms FormName=\"Main\"/><Forms FormName=\"\xD1\xF5\xE5\xEC\xE0\"/></FormList>\r\n";
    const QString path = writeFile(original);
    IXMLListOfForms list = LoadFormList(path);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Item(0).FormName(), QStringLiteral("Main"));
    EXPECT_EQ(list->Item(1).FormName(), QStringLiteral("Схема"));
    EXPECT_EQ(list->Capacity(), 8);
    // Index 2 is one past the last of two items, so Item throws rather than returning an empty
    // entry.
    EXPECT_THROW(list->Item(2), Exception);
    // Written back, the file reads the same and keeps its code page.
    ASSERT_TRUE(list->saveToFile(path));
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.contains("encoding=\"windows-1251\""));
    EXPECT_TRUE(saved.contains("\xD1\xF5\xE5\xEC\xE0"));
    IXMLListOfForms again = LoadFormList(path);
    EXPECT_EQ(again->Count(), 2);
    EXPECT_EQ(again->Item(1).FormName(), QStringLiteral("Схема"));
}

TEST(FormList, NewListRoundTrips)
{
    IXMLListOfForms list = NewFormList();
    EXPECT_EQ(list->Count(), 0);
    // A fresh list has no Capacity attribute, so the optional is empty rather than zero.
    EXPECT_FALSE(list->Capacity().has_value());
    list->Add().setFormName(QStringLiteral("Main"));
    list->Add().setFormName(QStringLiteral("Окно 3"));
    list->Insert(1).setFormName(QStringLiteral("Second"));
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ListOfForms.xml"));
    ASSERT_TRUE(list->saveToFile(path));
    // With no source encoding to keep, the saved declaration carries no encoding attribute.
    EXPECT_TRUE(readFile(path).startsWith("<?xml version=\"1.0\"?>"));
    IXMLListOfForms read = LoadFormList(path);
    ASSERT_EQ(read->Count(), 3);
    EXPECT_EQ(read->Item(0).FormName(), QStringLiteral("Main"));
    EXPECT_EQ(read->Item(1).FormName(), QStringLiteral("Second"));
    EXPECT_EQ(read->Item(2).FormName(), QStringLiteral("Окно 3"));
}

TEST(FormList, EmptyListsAndBadFiles)
{
    EXPECT_EQ(LoadFormList(writeFile("<?xml version=\"1.0\"?><FormList Capacity=\"3\"/>"))->Count(), 0);
    // The Forms element is never closed, so parsing fails before any list is built.
    EXPECT_THROW(LoadFormList(writeFile("<FormList><Forms FormName=\"a\"></FormList>")), Exception);
    // Well-formed XML still fails when the root is not FormList.
    EXPECT_THROW(LoadFormList(writeFile("<Other/>")), Exception);
    EXPECT_THROW(LoadFormList(QDir(testenv::makeTempDir()).filePath(QStringLiteral("none.xml"))), Exception);
}
