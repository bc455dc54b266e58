/*
 * Tests saving and loading component trees as window files, and the messages and exceptions each
 * failure produces. Each test gets a fresh temporary folder, the streaming hooks are installed
 * before it and reset after it, and boxes shown to the user are read back from the test recorder.
 * SaveComponentToFile writes atomically, through a sibling ".tmp" file. The tests check that a
 * failed save keeps the previous file and leaves no ".tmp" behind. LoadComponentFromFile returns
 * null with one box for bad contents, but throws for a missing file or a FIFO.
 */
#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/ProjectWindow.h"

#include "components/basic/zovDateTimePanel.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/XmlFile.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace classlib;

namespace {

// Yields an empty array when the file cannot be opened, so a comparison against a missing file
// fails instead of reading stale data.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper only returns from this helper, so the calling test carries on
    // after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Builds a window named "Main" with one child panel whose caption holds non-ASCII characters, so
// every round trip also tests text encoding; loaded() is called only after the panel is attached.
std::unique_ptr<TFormSvg> makeWindow(const QString &caption)
{
    auto form = std::make_unique<TFormSvg>();
    form->setObjectName(QStringLiteral("Main"));
    form->setCaption(caption);
    auto *panel = new TPanel(form.get());
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setParentControl(form.get());
    panel->setCaption(QStringLiteral("Ячейка №5 «Ввод»"));
    form->loaded();
    return form;
}

class Streaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers the classes the reader may create before any test loads a file.
        RegisterStreamClasses();
        // Each test starts outside work mode; calling setWorkMode again replaces the whole hook
        // set, termination counter included.
        setWorkMode(false);
        dir = testenv::makeTempDir();
        // The window file has no extension, so its temporary sibling is file + ".tmp".
        file = QDir(dir).filePath(QStringLiteral("Main"));
    }
    // Resetting the hooks drops the termination lambda, which captures this and must not outlive
    // the fixture.
    void TearDown() override { classlib::services().setHooks(StreamingHooks{}); }
    void setWorkMode(bool workMode)
    {
        // Failed loads call the termination callback; the load-error test expects one call in work
        // mode and none otherwise.
        classlib::services().setHooks(StreamingHooks{workMode, [this] { ++terminations; }});
    }
    QString dir;
    QString file;
    int terminations = 0;
};

} // namespace

TEST_F(Streaming, SaveAndLoadGiveTheSameTree)
{
    auto form = makeWindow(QStringLiteral("Схема"));
    ASSERT_TRUE(SaveComponentToFile(file, form.get()));
    // A successful save shows no message at all.
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    std::unique_ptr<QObject> loaded(LoadComponentFromFile(file));
    ASSERT_TRUE(loaded);
    // Comparing the text forms of both trees makes any property lost in the round trip show as a
    // difference.
    EXPECT_EQ(ComponentToText(loaded.get()), ComponentToText(form.get()));
    EXPECT_EQ(qobject_cast<TForm *>(loaded.get())->caption(), QStringLiteral("Схема"));
    // The atomic write's temporary file must be gone after success.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));
}

TEST_F(Streaming, FailedSaveKeepsTheOldFileAndTellsTheCaller)
{
    auto form = makeWindow(QStringLiteral("old"));
    ASSERT_TRUE(SaveComponentToFile(file, form.get()));
    const QByteArray before = readAll(file);
    form->setCaption(QStringLiteral("new"));
    // injectWriteFailures(1) makes the next write fail; the save must then return false and leave
    // the old bytes untouched.
    testenv::injectWriteFailures(1);
    EXPECT_FALSE(SaveComponentToFile(file, form.get()));
    EXPECT_EQ(readAll(file), before);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));
    const QStringList texts = testenv::recorder().messageTexts();
    ASSERT_EQ(texts.size(), 1);
    // The single box names the file after the fixed prefix, followed by ": " and the reason.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Ошибка записи в файл ") + file + QStringLiteral(": ")));
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка"));
}

// The files one save could not write, in one box: one file as ever, several each on a line
// with its reason (the atomic write's own naming of the file not repeated), past ten counted.
TEST_F(Streaming, EveryFileNotWrittenIsToldInOneBox)
{
    auto named = [](int i) { return QStringLiteral("/p/Static/W%1").arg(i); };
    auto failures = [&named](int count) {
        QList<WriteError> list;
        for (int i = 0; i < count; ++i)
            list.append(
                {named(i), QStringLiteral("Не удалось записать файл %1: No space left on device").arg(named(i))});
        return list;
    };
    struct Case {
        int count;
        QString text;
    };
    // Each file gets its own line with its path and only the reason; the "Не удалось записать файл
    // <path>" part of the atomic write's message is not repeated.
    const QString line = QStringLiteral("\n/p/Static/W%1: No space left on device");
    QString ten = QStringLiteral("Ошибка записи в файлы:");
    for (int i = 0; i < 10; ++i)
        ten += line.arg(i);
    // Zero failures show no box, one uses the singular form, and 2 to 10 list every file. With 13,
    // ten lines are shown and the remaining 13 - 10 = 3 are only counted.
    const Case cases[] = {
        {0, QString()},
        {1, QStringLiteral("Ошибка записи в файл /p/Static/W0: No space left on device")},
        {2, QStringLiteral("Ошибка записи в файлы:") + line.arg(0) + line.arg(1)},
        {10, ten},
        {13, ten + QStringLiteral("\nи ещё файлов: 3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // Clearing per case keeps the message count of one case from leaking into the next.
        testenv::recorder().clear();
        ShowWriteErrors(failures(c.count));
        const QStringList texts = testenv::recorder().messageTexts();
        if (c.text.isEmpty()) {
            EXPECT_TRUE(texts.isEmpty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0], c.text);
        EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка"));
    }
}

TEST_F(Streaming, StaleTmpIsNeverRestoredAndGoesAfterASuccessfulSave)
{
    auto form = makeWindow(QStringLiteral("current"));
    // A leftover ".tmp" holding a different but valid window stands for a copy left by an earlier
    // interrupted save.
    writeAll(file + QStringLiteral(".tmp"), "object Stale: TFormSvg\r\nend\r\n");
    ASSERT_TRUE(SaveComponentToFile(file, form.get()));
    // A successful save leaves no ".tmp", whatever was there before.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));
    // A failure after that leaves the last good file, not some older copy.
    writeAll(file + QStringLiteral(".tmp"), "object Stale: TFormSvg\r\nend\r\n");
    const QByteArray good = readAll(file);
    testenv::injectWriteFailures(1);
    EXPECT_FALSE(SaveComponentToFile(file, form.get()));
    EXPECT_EQ(readAll(file), good);
}

TEST_F(Streaming, SaveIntoAMissingFolderFailsCleanly)
{
    auto form = makeWindow(QStringLiteral("x"));
    // Neither "no" nor "no/such" exists, and the save must not create them.
    const QString missing = QDir(dir).filePath(QStringLiteral("no/such/Main"));
    EXPECT_FALSE(SaveComponentToFile(missing, form.get()));
    EXPECT_FALSE(QFile::exists(missing));
    // Exactly one box tells the user about the failure.
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 1);
}

TEST_F(Streaming, LoadErrorsShowTheirBoxAndEndWorkModeOnly)
{
    struct Row {
        QByteArray text;
        QString message;
    };
    // Rows cover an unregistered class, an invalid property value and text that ends in the middle
    // of a property, which is reported by line number.
    const Row rows[] = {
        {"object Main: TFormSvg\r\n  object X: TLabel\r\n  end\r\nend\r\n",
         QStringLiteral("Ошибка чтения из файла %1: Класс TLabel не найден")},
        {"object Main: TFormSvg\r\n  Left = 'x'\r\nend\r\n",
         QStringLiteral("Ошибка чтения из файла %1: Ошибка чтения свойства Main.Left: Недопустимое значение свойства")},
        {"object Main: TFormSvg\r\n  Left = \r\n",
         QStringLiteral("Ошибка чтения из файла %1: Строка 3: Недопустимое значение свойства")},
    };
    for (bool workMode : {false, true}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(r.text.toStdString());
            testenv::recorder().clear();
            // Both the counter and the hooks are reset for each row, so every row checks its own
            // termination count in its own mode.
            terminations = 0;
            setWorkMode(workMode);
            writeAll(file, r.text);
            // Bad contents make the load return null after showing its box, unlike a missing file,
            // which throws.
            EXPECT_EQ(LoadComponentFromFile(file), nullptr);
            EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{r.message.arg(file)});
            EXPECT_EQ(terminations, workMode ? 1 : 0);
        }
    }
}

TEST_F(Streaming, EveryClassOfTheListReadsFromAWindowFileAndNoOther)
{
    struct Row {
        const char *className;
        QString box; // empty: the window loads
    };
    // This box carries no file name, so it is compared as it stands.
    const QString archiveBox =
        QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\"");
    // %1 is the file path and %2 the class name from the file.
    const QString unknown = QStringLiteral("Ошибка чтения из файла %1: Класс %2 не найден");
    const Row rows[] = {
        {"TPanel", {}},
        {"TzovSvgPanel", {}},
        {"TzovDateTimePanel", {}},
        {"TEdit", {}},
        {"TEditBox", {}},
        {"TSpinEditBox", {}},
        {"TJvSpinButton", {}},
        {"TDateEditBox", {}},
        {"TcxCustomDropDownInnerEdit", {}},
        {"TTimeEditBox", {}},
        {"TcxCustomInnerTextEdit", {}},
        {"TSoundPlayer", {}},
        {"TImage", {}},
        {"TUsers", {}},
        {"TVideoPlayer", {}},
        {"TShellExec", {}},
        // Without the archive server's distribution its classes are not registered there.
        {"TzovArcOperLog", archiveBox},
        {"TzovArcOperLogSeverity", archiveBox},
        {"TzovArcViewX", archiveBox},
        {"TArchiveView", archiveBox},
        // Classes of the class library that the list leaves out.
        {"TLabel", unknown},
        {"TButton", unknown},
        {"TForm", unknown},
        {"TJvEdit", unknown},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.className);
        testenv::recorder().clear();
        // Each row is a window with one child of the row's class, positioned by Left and Top.
        writeAll(file, QByteArray("object Main: TFormSvg\r\n  object X: ") + r.className +
                           "\r\n    Left = 8\r\n    Top = 16\r\n  end\r\nend\r\n");
        std::unique_ptr<QObject> loaded(LoadComponentFromFile(file));
        if (r.box.isEmpty()) {
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(testenv::recorder().records().isEmpty());
            QObject *x = loaded->findChild<QObject *>(QStringLiteral("X"));
            ASSERT_TRUE(x);
            // The object created must carry exactly the class named in the file, not a substitute.
            EXPECT_STREQ(x->metaObject()->className(), r.className);
        } else {
            EXPECT_FALSE(loaded);
            const QString expected =
                r.box.contains(QLatin1String("%2")) ? r.box.arg(file, QLatin1String(r.className)) : r.box;
            // Joining every message with '|' makes any extra box show up as a mismatch rather than
            // pass unnoticed.
            EXPECT_EQ(testenv::recorder().messageTexts().join(QLatin1Char('|')).toStdString(), expected.toStdString());
        }
    }
}

TEST_F(Streaming, DateTimePanelKeepsItsPropertiesAndBounds)
{
    // Every property here differs from its default, except that BevelInner is left out to check
    // that it keeps its default.
    const QByteArray text = "object Main: TFormSvg\r\n"
                            "  object Clock: TzovDateTimePanel\r\n"
                            "    Left = 10\r\n"
                            "    Top = 20\r\n"
                            "    Width = 180\r\n"
                            "    Height = 41\r\n"
                            "    FrmtDateTime = 'hh:nn:ss'\r\n"
                            "    AutoSize = True\r\n"
                            "    Anchors = [akTop, akRight]\r\n"
                            "    BevelOuter = bvNone\r\n"
                            "    BevelWidth = 2\r\n"
                            "    Color = clWhite\r\n"
                            "  end\r\n"
                            "end\r\n";
    writeAll(file, text);
    std::unique_ptr<QObject> loaded(LoadComponentFromFile(file));
    ASSERT_TRUE(loaded);
    auto *clock = loaded->findChild<TzovDateTimePanel *>(QStringLiteral("Clock"));
    ASSERT_TRUE(clock);
    // The panel becomes a child widget of the loaded form itself, not of some inner container.
    EXPECT_EQ(clock->parentWidget(), loaded.get());
    EXPECT_EQ(clock->geometry(), QRect(10, 20, 180, 41));
    EXPECT_EQ(clock->FrmtDateTime(), QStringLiteral("hh:nn:ss"));
    EXPECT_TRUE(clock->AutoSize());
    EXPECT_EQ(clock->BevelOuter(), TControl::bvNone);
    // BevelInner is absent from the file, so it must hold its default, bvLowered.
    EXPECT_EQ(clock->BevelInner(), TControl::bvLowered);
    EXPECT_EQ(clock->BevelWidth(), 2);
    EXPECT_EQ(clock->Color(), clWhite);
    // Written back, the panel stores what differs from its defaults and nothing else.
    const QString written = ComponentToText(loaded.get());
    for (const char *line : {"Left = 10", "Width = 180", "FrmtDateTime = 'hh:nn:ss'", "AutoSize = True",
                             "BevelOuter = bvNone", "BevelWidth = 2", "Color = clWhite"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line;
    // Properties left at their defaults, such as BevelInner, must not be written back.
    for (const char *line : {"BevelInner", "BorderStyle", "Enabled", "Visible"})
        EXPECT_FALSE(written.contains(QLatin1String(line))) << line;
}

TEST_F(Streaming, MissingFileRaisesToTheCaller)
{
    // Unlike bad contents, a missing file throws to the caller and shows no box.
    EXPECT_THROW(LoadComponentFromFile(QDir(dir).filePath(QStringLiteral("absent"))), Exception);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(Streaming, ClipboardTextKeepsEveryCharacter)
{
    // Characters no 8-bit code page holds survive the clipboard too.
    auto form = makeWindow(QStringLiteral("Ω ≥ 5 — ✓ 中"));
    const QString text = ComponentToText(form.get());
    EXPECT_TRUE(text.startsWith(QStringLiteral("object Main: TFormSvg\r\n")));
    // Every character of the clipboard text is ASCII, so characters outside ASCII are stored in
    // some escaped form.
    for (QChar c : text)
        EXPECT_LT(c.unicode(), 128);
    TFormSvg copy;
    // TextToComponent fills the root it is given and returns that same pointer.
    EXPECT_EQ(TextToComponent(text, &copy), &copy);
    EXPECT_EQ(copy.caption(), QStringLiteral("Ω ≥ 5 — ✓ 中"));
    EXPECT_EQ(copy.findChild<TPanel *>()->caption(), QStringLiteral("Ячейка №5 «Ввод»"));
    // Text with no closing "end", read with no root to fill, throws instead of returning null.
    EXPECT_THROW(TextToComponent(QStringLiteral("object X: TFormSvg\r\n"), nullptr), Exception);
}

// A FIFO in the place of any file of a project (a window file, the window list, a binding or
// application file, an SVG drawing) is refused at once, by name, instead of waiting for a
// writer.
TEST_F(Streaming, AFifoInPlaceOfAProjectFileIsRefusedByName)
{
    // The text of what a loader throws, empty when it throws nothing.
    const auto thrown = [](std::function<void(const QString &)> load) {
        // Wraps a loader that reports by throwing, so that every reader returns its error text the
        // same way.
        return [load](const QString &path) {
            try {
                load(path);
            } catch (const Exception &e) {
                return e.message();
            }
            return QString();
        };
    };
    // XmlFile and SvgDocument report through an error out-parameter instead of throwing, so they
    // need no wrapper.
    const std::vector<std::pair<const char *, std::function<QString(const QString &)>>> readers{
        {"Main", thrown([](const QString &path) { LoadComponentFromFile(path); })},
        {"ListOfForms.xml", thrown([](const QString &path) { LoadFormList(path); })},
        {"Ulvenor.xml",
         [](const QString &path) {
             XmlFile xml;
             QString error;
             xml.load(path, &error);
             return error;
         }},
        {"Main.svg",
         [](const QString &path) {
             svgengine::SvgDocument svg;
             QString error;
             svg.loadFromFile(path, &error);
             return error;
         }},
    };
    for (const auto &[name, read] : readers) {
        SCOPED_TRACE(name);
        const QString path = QDir(dir).filePath(QLatin1String(name));
        testenv::makeFifo(path);
        QString error;
        // Before C++20 a structured binding cannot be captured by a lambda, so read is bound again
        // through an init-capture. returnsWithoutBlocking fails the check if opening the FIFO
        // hangs.
        EXPECT_TRUE(testenv::returnsWithoutBlocking(path, [&, &read = read] { error = read(path); }));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("не обычный файл"))) << error.toStdString();
    }
}
