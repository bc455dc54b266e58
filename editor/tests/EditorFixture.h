#pragma once
// The editor's main window with its docks, offscreen, over the program's shared units (the
// binding core included), with message boxes recorded; and copies of the demo project.

#include "editor/ComponentCommands.h"
#include "editor/ConfigForm.h"
#include "editor/DesignSurface.h"
#include "editor/EditorActions.h"
#include "editor/InkscapeEditor.h"
#include "editor/ProjectController.h"
#include "editor/TestRun.h"

#include "platform/classlib/Controls.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <gtest/gtest.h>

class EditorTest : public ::testing::Test {
public:
    // A copy of examples/demo in a fresh folder, without the operational log's window (it
    // needs an archive); returns the project file.
    static QString copyDemo();
    // Every file under a folder with its bytes, by relative path.
    static QMap<QString, QByteArray> snapshot(const QString &folder);
    static QByteArray readBytes(const QString &path);
    static void writeBytes(const QString &path, const QByteArray &bytes);
    QStringList messages() const;
    // A component of the class made by the editor, placed on parent at r, named and tagged.
    static TControl *addControl(TFormConfig *form, const char *cls, QWidget *parent, const QRect &r, int tag,
                                const QString &name);

protected:
    void SetUp() override;
    void TearDown() override;

    QPointer<TFormConfig> form;
};
