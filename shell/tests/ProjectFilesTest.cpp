// Work mode started on a copy of the demo one of whose files is something else: a FIFO, a
// folder or noise. Every file the start reads is read only as a regular file, so none of them
// holds the start; each says what is wrong with it, naming the file, and the start ends.
// (Dynamic/Ulvenor.xml and the binding files, which end the program from the core when they
// do not read, have tests of their own.)

#include "WorkModeFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kProgId = QStringLiteral("Test.ProjectFiles.1");

class ProjectFiles : public WorkModeOnSimulator {
protected:
    // Each case starts and stops its own workstation.
    void TearDown() override
    {
        if (host)
            stop();
    }
    // Starts Work mode on dir as the program does; the outcome, whatever it is.
    TFormMain::LoadOutcome start(const QString &dir)
    {
        testenv::recorder().clear();
        classlib::services().messageLog().clear();
        classlib::services().set<classlib::Clock>(&clock);
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        classlib::services().setHooks(TzovOpcModalHooks{[](QDialog *) { return int(QDialog::Rejected); }});
        opcda::SimulatorOptions options;
        options.progId = kProgId;
        options.addressSpaceFile = QStringLiteral(ULV_SOURCE_DIR "/examples/demo/opc-space.xml");
        device = opcda::registerSimulatedServer(options);
        startSharedUnits({});
        gOpcApplication->AnimateTimer()->stopWallClockTimer();
        EXPECT_TRUE(SetProjectFolders(dir));
        new TFormControl(nullptr);
        host = new TFormMain(nullptr, workModeCore(), nullptr);
        return host->loadOutcome();
    }
    // The fixture's own clean-up, once for each start.
    void stop()
    {
        WorkModeOnSimulator::TearDown();
        opcda::ServerRegistry::instance().unregisterClass(kProgId);
        host = nullptr;
    }
    // The texts of the boxes shown and the lines logged since the start.
    static QStringList said()
    {
        QStringList texts = testenv::recorder().messageTexts();
        for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
            texts << e.text;
        return texts;
    }
};

} // namespace

TEST_F(ProjectFiles, EveryFileTheStartReadsIsToldForWhatItIsAndNoneHoldsTheStart)
{
    enum class Damage { Fifo, Folder, Noise };
    const struct {
        const char *file;
        bool loads; // the start goes on without it
    } files[] = {
        {"Posters.txt", true},    {"Static/ListOfForms.xml", false}, {"Static/Main", true},
        {"Static/Feeder1", true}, {"Static/Application", false},     {"Settings.xml", true},
        {"SVG/Main.svg", true},   {"SVG/Feeder1.svg", true},         {"opcsim.ini", true},
    };
    // Bytes that are no text of any of the files, a line break among them.
    const QByteArray noise("\x01\xff\x7f\x80zz#\xc3\n\x00\x9f\xfe\x02", 14);
    for (const auto &f : files) {
        for (const Damage damage : {Damage::Fifo, Damage::Folder, Damage::Noise}) {
            const char *how = damage == Damage::Fifo ? "a FIFO" : damage == Damage::Folder ? "a folder" : "noise";
            SCOPED_TRACE(std::string(f.file) + " as " + how);
            const QString dir = copyDemoOnServer(kProgId);
            ASSERT_FALSE(dir.isEmpty());
            const QString path = dir + QLatin1Char('/') + QString::fromLatin1(f.file);
            ASSERT_TRUE(QFile::remove(path));
            if (damage == Damage::Fifo)
                testenv::makeFifo(path);
            else if (damage == Damage::Folder)
                ASSERT_TRUE(QDir().mkpath(path));
            else
                testenv::writeBytes(path, noise);

            TFormMain::LoadOutcome outcome;
            bool released = false;
            {
                const testenv::FifoRelease release(path);
                outcome = start(dir);
                released = release.released();
            }
            EXPECT_FALSE(released) << "the start waited on the FIFO";
            const QStringList texts = said();
            const QString name = QFileInfo(path).fileName();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(name); }))
                << "nothing names " << name.toStdString() << ":\n"
                << texts.join(u'\n').toStdString();
            if (f.loads)
                EXPECT_EQ(outcome, TFormMain::LoadOutcome::Loaded) << texts.join(u'\n').toStdString();
            else
                EXPECT_EQ(outcome, TFormMain::LoadOutcome::Failed);
            stop();
        }
    }
}

// A damaged poster list is blamed on itself, never on the server: its lines that are no text
// and its items no scheme shows are named by the file and the line, and skipped; the items
// of the good lines still take posters.
TEST_F(ProjectFiles, ADamagedPosterListNamesItsFileAndLineAndBlamesNoServer)
{
    const QString dir = copyDemoOnServer(kProgId);
    ASSERT_FALSE(dir.isEmpty());
    const QString file = dir + QStringLiteral("/Posters.txt");
    testenv::writeBytes(file, QByteArray("# the breakers\n"
                                         "Северная\\Q1\n"
                                         "\x01\xff\x7f\x80zz\n"
                                         "Северная\\Q2 # and a comment\n"
                                         "Северная\\Q99\n"
                                         "\xc3\x00garbage\n"));
    ASSERT_EQ(start(dir), TFormMain::LoadOutcome::Loaded);
    pump(3);
    EXPECT_EQ(host->posterItems(), (QStringList{QStringLiteral("Северная\\Q1"), QStringLiteral("Северная\\Q2"),
                                                QStringLiteral("Северная\\Q99")}));
    const QStringList lines = testenv::logTexts(QStringLiteral("posters"));
    const QString shown = QDir::toNativeSeparators(file);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Файл \"%1\", строки 3, 6: не текст, а повреждённые байты; пропущено.").arg(shown)))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Файл \"%1\", строка 5: элемента \"Северная\\Q99\" нет ни на одной схеме проекта.").arg(shown)))
        << lines.join(u'\n').toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Сервер не хранит"))) << line.toStdString();
    // The good lines still work: Q1 takes posters.
    svgengine::SvgView *view = nullptr;
    for (TFormSvg *w : host->loadedWindows())
        if (auto *p = w->findChild<TzovSvgPanel *>();
            p && p->HandleSvgWidget() && p->HandleSvgWidget()->document().findById(QStringLiteral("Q1")))
            view = p->HandleSvgWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(svgengine::SvgEngine::instance().posters().supported(QStringLiteral("Северная\\Q1")));
    EXPECT_TRUE(svgengine::SvgEngine::instance().posters().state(QStringLiteral("Северная\\Q1")).known);
}
