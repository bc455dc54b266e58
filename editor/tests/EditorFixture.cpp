/*
 * Builds, for each test, the editor's main window in config mode over freshly started shared
 * units, with a cleared message recorder, an empty temporary program folder and a per-user
 * settings folder of its own; TearDown takes it apart in reverse order. The static helpers copy
 * the demo project, capture or write file bytes, and make components as the editor would.
 * messages() reads what the recorder caught, so recorded answers and message boxes from one test
 * never reach the next.
 */
#include "EditorFixture.h"

#include "editor/ConfigMode.h"

#include "shell/ComponentStreaming.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/WorkHostCore.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/testing/ArchiveWindows.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

void EditorTest::SetUp()
{
    // Drops answers and messages left by an earlier test, so messages() lists only this test's
    // boxes.
    testenv::recorder().clear();
    gConfigMode() = true;
    classlib::services().setHooks(StreamingHooks{});
    // An empty program folder: no template or patterns to copy into projects.
    classlib::services().project().programDir = testenv::makeTempDir();
    // A per-user store of its own: an empty recent list and no saved layout.
    qputenv("XDG_CONFIG_HOME", testenv::makeTempDir().toUtf8());
    // The shared units start before the main window exists; TearDown finishes them only after the
    // window is deleted and the plugins unloaded.
    startSharedUnits({});
    form = new TFormConfig;
    editor::connectEditorToShell(form);
    form->resize(1280, 900);
    form->show();
    form->createEditorForms(false);
}

void EditorTest::TearDown()
{
    // Zero turns injected write failures off, so a test that set some leaves none behind.
    testenv::injectWriteFailures(0);
    // form is a QPointer: if the window is already gone, data() is null and the delete does
    // nothing.
    delete form.data();
    UnloadPlugins();
    finishSharedUnits();
    // Runs events still queued by the deletion before the next test starts.
    QCoreApplication::processEvents();
}

QString EditorTest::copyDemo()
{
    const QString source = QStringLiteral(ULV_SOURCE_DIR "/examples/demo");
    const QString target = testenv::makeTempDir() + QStringLiteral("/demo");
    testenv::copyTree(source, target);
    // Without an archive the operational log's window cannot be read; the editor's tests
    // have none.
    testenv::dropArchiveWindows(target);
    return target + QStringLiteral("/Demo.veskx");
}

QMap<QString, QByteArray> EditorTest::snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The key drops the folder and its slash: folder "/t/demo" and file "/t/demo/Static/a"
        // give "Static/a".
        out.insert(file.mid(folder.size() + 1), readBytes(file));
    }
    return out;
}

QByteArray EditorTest::readBytes(const QString &path)
{
    QFile f(path);
    // An unreadable file reads as "<missing>", not as empty, so a comparison can tell the two
    // apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void EditorTest::writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed ASSERT here returns only from this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList EditorTest::messages() const
{
    QStringList out;
    for (const auto &r : testenv::recorder().records())
        if (r.kind == classlib::RecordingUiServices::Record::Kind::Message)
            out << r.caption + QStringLiteral(" | ") + r.text;
    return out;
}

TControl *EditorTest::addControl(TFormConfig *form, const char *cls, QWidget *parent, const QRect &r, int tag,
                                 const QString &name)
{
    auto *c = qobject_cast<TControl *>(form->commands()->CreateComponentByClassName(QString::fromLatin1(cls)));
    c->setParentControl(parent);
    c->setBounds(r.x(), r.y(), r.width(), r.height());
    // The owner is the window that holds parent, which may itself be a panel nested inside it.
    c->setOwner(DesignSurface::WindowOf(parent));
    c->setTag(tag);
    c->setObjectName(name);
    c->show();
    return c;
}
