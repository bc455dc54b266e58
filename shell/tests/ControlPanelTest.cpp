#include "ShellWindowFakes.h"

#include "shell/ControlForm.h"
#include "shell/ProjectPaths.h"

#include "platform/testing/TestEnv.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TFormSvg *makeWindow(QObject *owner, const char *name, TFormSvg::TypesPanel type, const char *caption)
{
    auto *w = new TFormSvg(owner);
    w->setName(QString::fromLatin1(name));
    w->setPanelType(type);
    w->LoadedCaption = QString::fromUtf8(caption);
    w->setCaption(QString::fromUtf8(caption));
    return w;
}

class ControlPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        savedMode = gConfigMode();
        savedProject = gProjectDir();
        gConfigMode() = false;
        gProjectDir().clear();
        classlib::services().set<WorkModeHost>(&host);
        classlib::services().set<WorkstationUsers>(&users);
        classlib::services().set<WindowPrinter>(&printer);
        form = std::make_unique<TFormControl>();
        frame = form->ControlFrame;
    }
    void TearDown() override
    {
        form.reset();
        classlib::services().set<WindowPrinter>(nullptr);
        classlib::services().set<WorkstationUsers>(nullptr);
        classlib::services().set<WorkModeHost>(nullptr);
        gConfigMode() = savedMode;
        gProjectDir() = savedProject;
    }
    // A (main), B, C (schemes), E1, E2 (equipment) in load order; A current.
    void loadProject()
    {
        a = makeWindow(form.get(), "A", TFormSvg::tpMain, "Главная");
        e1 = makeWindow(form.get(), "E1", TFormSvg::tpEquipment, "Ячейка 1");
        b = makeWindow(form.get(), "B", TFormSvg::tpMnemopnl, "Схема B");
        c = makeWindow(form.get(), "C", TFormSvg::tpMnemopnl, "Схема C");
        e2 = makeWindow(form.get(), "E2", TFormSvg::tpEquipment, "Ячейка 2");
        host.windows = {a, e1, b, c, e2};
        form->CurrentWindow = a;
        frame->UpdateNavigationButtons(a);
    }

    bool savedMode = false;
    QString savedProject;
    FakeHost host;
    FakeUsers users;
    RecordingPrinter printer;
    std::unique_ptr<TFormControl> form;
    TControl_Frame *frame = nullptr;
    TFormSvg *a = nullptr, *b = nullptr, *c = nullptr, *e1 = nullptr, *e2 = nullptr;
};

} // namespace

TEST_F(ControlPanel, OneSchemeDisablesBothSteps)
{
    TFormSvg *only = makeWindow(form.get(), "Only", TFormSvg::tpMain, "x");
    host.windows = {only};
    frame->UpdateNavigationButtons(only);
    EXPECT_FALSE(frame->ButtonNext->isEnabled());
    EXPECT_FALSE(frame->ButtonPrev->isEnabled());
}

TEST_F(ControlPanel, StepsThroughTheSchemesInLoadOrder)
{
    loadProject();
    frame->ShowSchemeByName(QStringLiteral("B"), false);
    EXPECT_EQ(form->CurrentWindow, b);
    frame->ButtonNext->click();
    EXPECT_EQ(form->CurrentWindow, c);
    EXPECT_FALSE(frame->ButtonNext->isEnabled());
    EXPECT_TRUE(frame->ButtonPrev->isEnabled());
    frame->ButtonPrev->click();
    EXPECT_EQ(form->CurrentWindow, b);
    frame->ReturnToMain->click();
    EXPECT_EQ(form->CurrentWindow, a);
    EXPECT_FALSE(frame->ButtonPrev->isEnabled());
    EXPECT_TRUE(frame->ButtonNext->isEnabled());

    // A current window the host does not know: nothing happens.
    TFormSvg stray;
    form->CurrentWindow = &stray;
    frame->ButtonNext->click();
    EXPECT_EQ(form->CurrentWindow, &stray);
}

TEST_F(ControlPanel, SchemeListShowsSchemesThenEquipment)
{
    loadProject();
    frame->SpeedButton13->click();
    ASSERT_TRUE(frame->Panel2->isVisibleProperty());
    QStringList order, captions;
    for (const auto &button : frame->SchemeButtons) {
        order << button->toolTip();
        captions << button->text();
    }
    EXPECT_EQ(order, QStringList({"A", "B", "C", "E1", "E2"}));
    EXPECT_EQ(captions.first(), QStringLiteral("Главная"));
    QToolButton *buttonA = frame->SchemeButtons[0];
    EXPECT_TRUE(buttonA->font().bold());
    EXPECT_TRUE(buttonA->isChecked());
    EXPECT_FALSE(frame->SchemeButtons[1]->font().bold());
    // The equipment buttons come after the separator, below the schemes.
    EXPECT_TRUE(frame->PanelEq->isVisibleProperty());
    EXPECT_FALSE(frame->SchemeButtons[3]->isHidden());
    EXPECT_GT(frame->SchemeButtons[3]->y(), frame->PanelEq->y());
    EXPECT_GT(frame->SchemeButtons[4]->y(), frame->SchemeButtons[3]->y());

    // A scheme button shows its window and is the one pressed.
    frame->SchemeButtons[2]->click();
    EXPECT_EQ(form->CurrentWindow, c);
    frame->PressSchemeButton(QStringLiteral("B"));
    EXPECT_TRUE(frame->SchemeButtons[1]->isChecked());
    EXPECT_FALSE(frame->SchemeButtons[2]->isChecked());
}

// A long caption is shown whole: the list grows to it, so it is not cut to the middle of its
// text ("0 кВ «Северная» — главн"); one longer than the window is cut at its end only.
TEST_F(ControlPanel, SchemeListShowsWholeCaptions)
{
    form->resize(1200, 800);
    const QString longCaption = QStringLiteral("ПС 110/10 кВ «Северная» — главная схема");
    TFormSvg *main = makeWindow(form.get(), "Main", TFormSvg::tpMain, longCaption.toUtf8().constData());
    TFormSvg *scheme = makeWindow(form.get(), "Scheme", TFormSvg::tpMnemopnl, "Ф-1");
    const QString endless = QString(300, QLatin1Char('x')) + QStringLiteral("конец");
    TFormSvg *wide = makeWindow(form.get(), "Wide", TFormSvg::tpMnemopnl, endless.toUtf8().constData());
    host.windows = {main, scheme, wide};
    form->CurrentWindow = main;
    frame->SpeedButton13->click();
    ASSERT_EQ(frame->SchemeButtons.size(), 3);
    for (int i : {0, 1}) {
        QToolButton *b = frame->SchemeButtons[i];
        EXPECT_EQ(b->text(), host.windows[i]->LoadedCaption);
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->text().toStdString();
    }
    EXPECT_TRUE(frame->SchemeButtons[0]->font().bold());
    QToolButton *cut = frame->SchemeButtons[2];
    EXPECT_TRUE(cut->text().startsWith(QStringLiteral("xxx")));
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    EXPECT_LE(frame->Panel2->width(), form->width());
}

// The print dialog makes the default file name of "print to file" from the document name: a
// caption becomes a name the file system takes as one file.
TEST(PrintDocumentName, IsOneSafeFileName)
{
    const struct {
        QString caption, name;
    } cases[] = {
        {QStringLiteral("ПС 110/10 кВ «Северная» — главная схема"),
         QStringLiteral("ПС 110_10 кВ «Северная» — главная схема")},
        {QStringLiteral("Ф-1"), QStringLiteral("Ф-1")},
        {QStringLiteral("../../etc/x"), QStringLiteral("_.._etc_x.pdf")},
        {QStringLiteral(".скрытая"), QStringLiteral("скрытая")},
        {QStringLiteral("a\nb\tc"), QStringLiteral("a_b_c")},
        {QStringLiteral("ПС-2.1"), QStringLiteral("ПС-2.1.pdf")},
        {QStringLiteral("  "), QStringLiteral("Мнемосхема")},
        {QString(), QStringLiteral("Мнемосхема")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printDocumentName(c.caption), c.name) << c.caption.toStdString();
    // At most 200 bytes, cut between characters.
    const QString longest = printDocumentName(QString(150, QChar(0x0416)) + QStringLiteral("😀😀"));
    EXPECT_LE(longest.toUtf8().size(), 200);
    EXPECT_EQ(longest, QString(100, QChar(0x0416)));
    const QString emoji = printDocumentName(QString(99, QLatin1Char('a')) + QString(30, QChar(0x0416)) +
                                            QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"));
    EXPECT_LE(emoji.toUtf8().size(), 200);
    EXPECT_FALSE(emoji.back().isHighSurrogate());
}

TEST_F(ControlPanel, CaptionNamesTheUserAndTheWindow)
{
    loadProject();
    a->setCaption(QStringLiteral("Схема"));
    users.logged = true;
    users.name = QStringLiteral("operator1");
    users.category = QStringLiteral("Диспетчер");
    frame->UpdateUserCaption();
    EXPECT_EQ(form->caption(), QStringLiteral("ВЕСК [Диспетчер]: operator1. Схема"));
    users.logged = false;
    frame->UpdateUserCaption();
    EXPECT_EQ(form->caption(), QStringLiteral("ВЕСК: Пользователь не зарегистрирован. Схема"));
}

TEST_F(ControlPanel, PrintingNeedsAUser)
{
    loadProject();
    frame->SpeedButton2->click();
    EXPECT_EQ(users.logonDialogs, 1);
    EXPECT_TRUE(printer.images.isEmpty());
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Пользователь не зарегистрирован."));
    EXPECT_EQ(testenv::recorder().records()[0].text,
              QStringLiteral("'Печать мнемосхем' без регистрации пользователя невозможна."));

    users.logonSucceeds = true;
    frame->SpeedButton2->click();
    ASSERT_EQ(printer.images.size(), 1);
    EXPECT_EQ(printer.images[0].size(), a->size());
}

// The caption, the navigation and printing act on the embedded scheme on the screen: one that
// closes itself by its command hands over to the one below, one opened by its command comes
// on top and takes over.
TEST_F(ControlPanel, CaptionAndPrintFollowTheSchemeOnTheScreen)
{
    loadProject();
    for (TFormSvg *w : {a, b, c}) {
        w->setParentControl(form->Panel1);
        w->setAlign(TControl::alClient);
        w->setVisibleProperty(true);
        w->setColor(w == a ? TColor(0x0000FF) : TColor(0x00FF00));
    }
    c->hide();
    form->show();
    frame->ShowSchemeByName(QStringLiteral("B"), false);
    ASSERT_EQ(form->CurrentWindow, b);
    users.logged = true;

    b->setCmdClose(true);
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(form->VisibleScheme(), a);
    EXPECT_EQ(form->CurrentWindow, a);
    EXPECT_TRUE(form->caption().endsWith(QStringLiteral(". Главная"))) << form->caption().toStdString();
    EXPECT_FALSE(frame->ButtonPrev->isEnabled());
    frame->SpeedButton2->click();
    ASSERT_EQ(printer.titles, QStringList{QStringLiteral("Главная")});
    EXPECT_EQ(printer.images[0].pixelColor(5, 5), QColor(Qt::red)) << "the main scheme is printed";

    c->setCmdOpen(true);
    EXPECT_EQ(form->VisibleScheme(), c);
    EXPECT_EQ(form->CurrentWindow, c);
    EXPECT_TRUE(form->caption().endsWith(QStringLiteral(". Схема C"))) << form->caption().toStdString();
}

// The connections button shows the one list the journals make, with the panel as owner;
// the alarm button binds the one summary journal to the summary branch and shows it; the
// generalised-signals button shows the one journal the journals make.
TEST_F(ControlPanel, ConnectionsAndAlarmButtonsShowTheirOneWindow)
{
    QPointer<QWidget> list;
    QList<QObject *> listOwners;
    int journals = 0;
    QStringList bound;
    AlarmJournalProvider hooks;
    hooks.getFeedersForm = [&](QWidget *owner) {
        listOwners << owner;
        if (!list)
            list = new QWidget(owner, Qt::Window);
        return list.data();
    };
    hooks.createJournal = [&](QWidget *owner) {
        ++journals;
        return new QWidget(owner, Qt::Window);
    };
    classlib::services().setHooks(OpcNameForCompHook{[&](QObject *, const QString &name) { bound << name; }});
    QPointer<QWidget> generalized;
    QList<QObject *> generalizedOwners;
    hooks.getGeneralizedSignals = [&](QWidget *owner) {
        generalizedOwners << owner;
        if (!generalized)
            generalized = new QWidget(owner, Qt::Window);
        return generalized.data();
    };
    classlib::services().setHooks(hooks);
    for (int i = 0; i < 2; ++i) {
        frame->BtnFeeders->click();
        frame->BtnAlarms->click();
        frame->BtnGeneralizedSignals->click();
    }
    ASSERT_TRUE(generalized);
    EXPECT_TRUE(generalized->isVisible());
    EXPECT_EQ(generalizedOwners.size(), 2);
    EXPECT_EQ(generalizedOwners.first(), generalizedOwners.last());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(listOwners, QList<QObject *>({frame, frame}));
    EXPECT_EQ(journals, 1);
    ASSERT_TRUE(frame->AlarmJournal);
    EXPECT_TRUE(frame->AlarmJournal->isVisible());
    EXPECT_EQ(bound, QStringList({TControl_Frame::AlarmSummaryBranch, TControl_Frame::AlarmSummaryBranch}));
}

// The tools ("Инструменты") drop down over the scheme: Esc, or a click elsewhere on the form,
// closes them as a menu closes; the click that closes them does nothing else, and a click on
// the tools themselves or on their button is theirs.
TEST_F(ControlPanel, TheToolsCloseOnEscOrAClickElsewhere)
{
    loadProject();
    form->resize(900, 600);
    form->show();
    QCoreApplication::processEvents();
    QWidget *under = frame->OptionsPanel->parentWidget();
    ASSERT_NE(under, nullptr);
    auto open = [&] {
        frame->btnConfig->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(frame->OptionsPanel->isVisible());
    };
    open();
    QTest::keyClick(under, Qt::Key_Escape);
    EXPECT_FALSE(frame->OptionsPanel->isVisible()) << "Esc";

    open();
    const QPoint elsewhere(under->width() - 20, under->height() - 20);
    ASSERT_FALSE(frame->OptionsPanel->geometry().contains(elsewhere));
    QTest::mouseClick(under->childAt(elsewhere) ? under->childAt(elsewhere) : under, Qt::LeftButton, {},
                      under->childAt(elsewhere) ? under->childAt(elsewhere)->mapFrom(under, elsewhere) : elsewhere);
    EXPECT_FALSE(frame->OptionsPanel->isVisible()) << "a click elsewhere";

    // A click inside stays with the tools; their button still closes them.
    open();
    const QPoint inside = frame->OptionsPanel->mapTo(form->window(), QPoint(1, 1));
    QWidget *hit = form->window()->childAt(inside);
    QTest::mouseClick(frame->OptionsPanel, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(frame->OptionsPanel->isVisible()) << (hit ? hit->objectName().toStdString() : "none");
    frame->btnConfig->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->OptionsPanel->isVisible());
    form->hide();
}
