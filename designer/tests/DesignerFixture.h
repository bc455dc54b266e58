#pragma once
// A fixture window for the designer's tests: a form with a non-visual component, a button,
// an unnamed panel (with a button inside), a frame with a button, an SVG panel showing a
// picture with defs, an invisible group, a use element and a pattern link, and a schematic
// panel with a group object, its element and an unbound object. The panel lists are made
// per test and the binding application object is a private one.

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovSelectProperty.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Controls.h"
#include "platform/testing/TestEnv.h"

#include "ModalCloser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace designertest {

inline QString dataDir()
{
    return QStringLiteral(ULV_TEST_DATA);
}

// Runs aAct on the next modal dialog that is up and not yet answered; polls from the event
// loop (a dialog closing can still be the active modal widget for a moment).
inline void onNextModal(std::function<void(QWidget *)> aAct, int aTries = 200)
{
    whenFound(
        []() -> QWidget * {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("answered").toBool())
                return nullptr;
            modal->setProperty("answered", true);
            return modal;
        },
        std::move(aAct), aTries);
}

// Chooses in the property picker: the named properties, or events / actions by name on their
// page.
inline void choosePicked(TfrmSelectProperty *picker, const QStringList &aNames, int aPage)
{
    picker->pcProperties->setCurrentIndex(aPage);
    if (aPage == 0) {
        TzovOpcPropertiesDataSource *ds = picker->propertiesDataSource();
        for (const QString &name : aNames)
            for (int i = 0; i < ds->ObjectProperties().Count(); ++i)
                if (ds->ObjectProperties().Get(i)->FullName() == name)
                    picker->tlPublicProperties->selectionModel()->select(ds->indexOfNode(ds->ObjectProperties().Get(i)),
                                                                         QItemSelectionModel::Select |
                                                                             QItemSelectionModel::Rows);
    } else {
        QTreeWidget *tree = aPage == 1 ? picker->tlEvents : picker->tlExtraProperties;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tree->topLevelItem(i);
            item->setSelected(aNames.contains(item->data(0, Qt::UserRole).toString()));
        }
    }
}

// Answers the property picker: the named properties, or events / actions by name on their page.
inline void pickNext(const QStringList &aNames, int aPage = 0)
{
    onNextModal([aNames, aPage](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        choosePicked(picker, aNames, aPage);
        picker->UpdateStatus();
        picker->accept();
    });
}

class TFrameSwitch : public TFrame {
    Q_OBJECT
public:
    using TFrame::TFrame;
};

class PanelsScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        initSvgPanels({}, QCoreApplication::applicationDirPath());
        initOrsanPanels();
    }
    void TearDown() override
    {
        finalizeOrsanPanels();
        finalizeSvgPanels();
    }
};

class WindowFixture : public PanelsScope {
protected:
    void SetUp() override
    {
        PanelsScope::SetUp();
        app = std::make_unique<TzovOpcApplication>();
        app->setProjectPath(dataDir());

        form = std::make_unique<TForm>();
        form->setName(QStringLiteral("MainForm"));
        timer = new TComponent(form.get());
        timer->setObjectName(QStringLiteral("Timer1"));
        button = new TButton(form.get());
        button->setName(QStringLiteral("Button1"));
        button->setParentControl(form.get());
        unnamed = new TPanel(form.get());
        unnamed->setParentControl(form.get());
        hiddenButton = new TButton(form.get());
        hiddenButton->setName(QStringLiteral("InnerButton"));
        hiddenButton->setParentControl(unnamed);
        frame = new TFrameSwitch(form.get());
        frame->setName(QStringLiteral("SwitchFrame"));
        frame->setParentControl(form.get());
        okButton = new TButton(frame);
        okButton->setName(QStringLiteral("OkButton"));
        okButton->setParentControl(frame);

        svg = new TzovSvgPanel(form.get());
        svg->setObjectName(QStringLiteral("Svg1"));
        svg->setParentControl(form.get());
        svg->SetFilePath(dataDir());
        svg->LoadFromFile(QStringLiteral("window.svg"), false, true);

        orsan = new TzovOrsanPanel(form.get());
        orsan->setObjectName(QStringLiteral("Scheme1"));
        orsan->setParent(form.get());
        orsan->setFileName(QDir(dataDir()).filePath(QStringLiteral("scheme.xsde")));
    }
    void TearDown() override
    {
        form.reset();
        app.reset();
        PanelsScope::TearDown();
    }

    // The form's binding, new, in a project folder of its own.
    void bindInTempProject()
    {
        project = testenv::makeTempDir();
        app->setProjectPath(project + QLatin1Char('/'));
        binding = new TzovOpcVclWidget(app.get(), QStringLiteral("TForm"), QStringLiteral("MainForm.xml"));
        binding->New();
        app->ListVclWidgets()->Add(binding);
    }

    std::unique_ptr<TzovOpcApplication> app;
    std::unique_ptr<TForm> form;
    TComponent *timer = nullptr;
    TButton *button = nullptr;
    TPanel *unnamed = nullptr;
    TButton *hiddenButton = nullptr;
    TFrameSwitch *frame = nullptr;
    TButton *okButton = nullptr;
    TzovSvgPanel *svg = nullptr;
    TzovOrsanPanel *orsan = nullptr;
    QString project;
    TzovOpcVclWidget *binding = nullptr;
};

// The project editor's way of showing a window it edits: the editor's main window holds a tab
// widget, each page a scroll box whose content carries the window. The window keeps its
// owner; the page only parents it, so the window is no top-level window of the screen.
class EditorPage {
public:
    EditorPage() : mainWindow(std::make_unique<QMainWindow>()), tabs(new QTabWidget)
    {
        mainWindow->setObjectName(QStringLiteral("FormConfig"));
        mainWindow->setCentralWidget(tabs);
        mainWindow->resize(900, 700);
    }
    // Puts aWindow on a new page, which becomes the current one.
    void attach(QWidget *aWindow)
    {
        auto box = new QScrollArea;
        auto content = new QWidget;
        box->setWidget(content);
        tabs->setCurrentIndex(tabs->addTab(box, aWindow->objectName()));
        aWindow->setParent(content);
        aWindow->move(0, 0);
        content->resize(aWindow->size());
        aWindow->show();
    }

    std::unique_ptr<QMainWindow> mainWindow;
    QTabWidget *tabs;
};

// The fixture window as the editor shows it: on a page of the editor's main window, with the
// host's screen object set (the editor hands it to the designer library).
class EditorWindowFixture : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        form->resize(400, 300);
        page.attach(form.get());
        page.mainWindow->show();
        designer::setUserScreen(qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    void TearDown() override
    {
        designer::setUserScreen(nullptr);
        form.reset();
        page.mainWindow.reset();
        WindowFixture::TearDown();
    }

    EditorPage page;
};

} // namespace designertest
