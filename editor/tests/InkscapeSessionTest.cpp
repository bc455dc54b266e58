// One Inkscape session driven without the editor, through a host of its own: without an X
// server the watch still sees the program end, gives a made picture to its panel and reloads
// the panel; a program that does not start changes nothing.

#include "editor/InkscapeSession.h"

#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Stands in the editor's place for the session: each callback is logged in order into calls, so
// tests compare the whole sequence, and pagesEnabled keeps the last state the session set.
class RecordingHost : public QWidget, public InkscapeHost {
public:
    QWidget *inkscapeParent() override { return this; }
    QRect inkscapeArea() const override { return rect(); }
    void inkscapeEditing(bool editing) override { calls << (editing ? "editing" : "done"); }
    void inkscapePagesEnabled(bool enabled) override { pagesEnabled = enabled; }
    // Logs "made", then gives the file to the panel, which is how a test sees the panel take it.
    void inkscapeFileMade(TzovSvgPanel *panel, const QString &file) override
    {
        calls << "made";
        panel->setFileName(file);
    }
    QString inkscapeCaption() const override { return QStringLiteral("Конструктор ВЕСКа"); }

    QStringList calls;
    bool pagesEnabled = true;
};

// One rect with the given id, so GetNodeOverNodeId tells which version of the file the panel
// loaded. A failed ASSERT leaves only this helper.
void writeSvg(const QString &path, const char *id)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><rect id=\"") + id +
            "\" width=\"10\" height=\"10\"/></svg>");
}

class InkscapeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        initSvgPanels({}, QCoreApplication::applicationDirPath());
        host = std::make_unique<RecordingHost>();
        host->resize(400, 200);
        panel = new TzovSvgPanel(nullptr);
        panel->setParent(host.get());
        panel->setBounds(0, 0, 400, 200);
        host->show();
        session = new InkscapeSession(*host, host.get());
        dir = testenv::makeTempDir();
    }
    void TearDown() override
    {
        // A program still running, because a test stopped before endSession, is killed before its
        // host goes.
        if (session->process())
            session->process()->kill();
        // The panel is the host's child and goes with it, before the SVG panels are finalized.
        host.reset();
        finalizeSvgPanels();
    }
    // Closes the stand-in and lets the watch see it end.
    void endSession()
    {
        // The order matters: the program must have ended before tick, so the watch sees the end,
        // and the reload tick posts runs only in the events after it.
        session->close();
        ASSERT_TRUE(session->process()->waitForFinished(30000));
        session->tick();
        QCoreApplication::processEvents(); // the panel's reload is posted
    }

    std::unique_ptr<RecordingHost> host;
    TzovSvgPanel *panel = nullptr;
    InkscapeSession *session = nullptr;
    QString dir;
};

} // namespace

TEST_F(InkscapeSessionTest, WithoutAnXServerTheEndOfTheProgramReloadsThePanel)
{
    const QString file = dir + QStringLiteral("/Pic.svg");
    writeSvg(file, "before");
    panel->setFileName(file);
    QCoreApplication::processEvents(); // the panel's load is posted
    // The first version is loaded, so a later "after" node can only come from the reload.
    ASSERT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("before")));

    ASSERT_TRUE(session->start(QStringLiteral(ULV_INKSCAPE_STUB), file, panel));
    EXPECT_TRUE(session->running());
    EXPECT_TRUE(session->watching());
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("editing")});
    EXPECT_FALSE(host->pagesEnabled);
    // No X server: there is no window to wait for, so the pages are given back at once.
    session->tick();
    EXPECT_TRUE(host->pagesEnabled);
    EXPECT_EQ(session->container(), nullptr);

    // Written while the program runs, so only a reload at its end brings "after" into the panel.
    writeSvg(file, "after"); // what the engineer drew
    endSession();
    EXPECT_FALSE(session->running());
    EXPECT_FALSE(session->watching());
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("editing"), QStringLiteral("done")}));
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("after")));
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
}

TEST_F(InkscapeSessionTest, APictureMadeForAPanelWithoutOneBecomesItsFile)
{
    const QString made = dir + QStringLiteral("/Svg_1.svg");
    writeSvg(made, "fresh");
    ASSERT_TRUE(panel->FileName().isEmpty());
    // With the made file as fourth argument, the end brings "made" after "done" and the panel
    // takes that file as its own.
    ASSERT_TRUE(session->start(QStringLiteral(ULV_INKSCAPE_STUB), made, panel, made));
    endSession();
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("editing"), QStringLiteral("done"), QStringLiteral("made")}));
    EXPECT_EQ(panel->FileName(), made);
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("fresh")));
}

TEST_F(InkscapeSessionTest, AProgramThatDoesNotStartChangesNothing)
{
    // A program that cannot start: start returns false, the host hears nothing and the pages stay
    // enabled.
    EXPECT_FALSE(session->start(QStringLiteral("/nowhere/inkscape"), dir + QStringLiteral("/Pic.svg"), panel));
    EXPECT_FALSE(session->running());
    EXPECT_FALSE(session->watching());
    EXPECT_TRUE(host->calls.isEmpty());
    EXPECT_TRUE(host->pagesEnabled);
    session->close(); // nothing to close
}

TEST_F(InkscapeSessionTest, APanelGoneWhileEditingIsNotTouched)
{
    const QString file = dir + QStringLiteral("/Pic.svg");
    writeSvg(file, "x");
    ASSERT_TRUE(session->start(QStringLiteral(ULV_INKSCAPE_STUB), file, panel, file));
    // Deleted while the program runs; its end still reports "editing" and "done", but no "made",
    // though a made file was given.
    delete panel;
    endSession();
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("editing"), QStringLiteral("done")}));
}
