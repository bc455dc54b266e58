#include "platform/classlib/UiServices.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/BoxesInFront.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/testing/ScriptedUi.h"
#include "platform/testing/TestEnv.h"
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace classlib;

// Unscripted, nothing is confirmed: every set gets its refusing button.
TEST(RecordingUi, SpentScriptRefuses)
{
    const struct {
        Buttons buttons;
        Answer answer;
    } cases[] = {
        {Buttons::Ok, Answer::Ok},
        {Buttons::OkCancel, Answer::Cancel},
        {Buttons::YesNo, Answer::No},
        {Buttons::YesNoCancel, Answer::Cancel},
        {Buttons::RetryCancel, Answer::Cancel},
        {Buttons::YesNoDefaultNo, Answer::No},
    };
    RecordingUiServices ui;
    ui.pushAnswer(Answer::Yes);
    EXPECT_EQ(ui.message(MessageKind::Question, QStringLiteral("c"), QStringLiteral("t"), Buttons::YesNo, nullptr),
              Answer::Yes);
    for (const auto &c : cases)
        EXPECT_EQ(ui.message(MessageKind::Question, QStringLiteral("c"), QStringLiteral("t"), c.buttons, nullptr),
                  c.answer)
            << int(c.buttons);
    EXPECT_FALSE(ui.askYesNo(QStringLiteral("Выход"), QStringLiteral("Вы действительно хотите выйти?")));
}

TEST(ScriptedUi, LogsEachBoxAndAnswersInOrderThenRefuses)
{
    const QString log = testenv::makeTempDir() + QStringLiteral("/boxes.txt");
    testenv::ScriptedUi ui(log, QStringLiteral(" Yes, ok ,bogus"));
    EXPECT_EQ(
        ui.message(MessageKind::Question, QStringLiteral("Выход"), QStringLiteral("a\nb"), Buttons::YesNo, nullptr),
        Answer::Yes);
    EXPECT_EQ(ui.message(MessageKind::Warning, QStringLiteral("W"), QStringLiteral("w"), Buttons::Ok, nullptr),
              Answer::Ok);
    // An unknown word stands for Ok.
    EXPECT_EQ(ui.message(MessageKind::Error, QStringLiteral("E"), QStringLiteral("e"), Buttons::OkCancel, nullptr),
              Answer::Ok);
    EXPECT_EQ(ui.message(MessageKind::Question, QStringLiteral("Q"), QStringLiteral("q"), Buttons::YesNo, nullptr),
              Answer::No);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("question | Выход | a b\nwarning | W | w\nerror | E | e\n"
                                                             "question | Q | q\n"));
}

// A box raised while a stay-on-top window is on screen (the loading window during a project
// load) must come above it, or the operator cannot see or answer it.
TEST(MessageBoxes, ComeAboveAStayOnTopWindow)
{
    const auto plain =
        makeMessageBox(MessageKind::Information, QStringLiteral("Запуск ВЕСК"), QStringLiteral("text"), Buttons::Ok);
    EXPECT_FALSE(plain->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(plain->icon(), QMessageBox::Information);
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("Запуск ВЕСК"));

    QWidget loading(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    loading.show();
    const auto above =
        makeMessageBox(MessageKind::Error, QStringLiteral("Чтение конфигурации"), QStringLiteral("text"), Buttons::Ok);
    EXPECT_TRUE(above->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(above->icon(), QMessageBox::Critical);

    loading.hide();
    const auto after = makeMessageBox(MessageKind::Question, QString(), QStringLiteral("text"), Buttons::YesNo);
    EXPECT_FALSE(after->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(after->standardButtons(), QMessageBox::Yes | QMessageBox::No);

    // Deletions offer No as the default button.
    const auto deletion =
        makeMessageBox(MessageKind::Question, QString(), QStringLiteral("text"), Buttons::YesNoDefaultNo);
    EXPECT_EQ(deletion->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(static_cast<QAbstractButton *>(deletion->defaultButton()), deletion->button(QMessageBox::No));
}

// A question before a command: Enter, Esc and the frame's close all answer "Нет".
TEST(MessageBoxes, EnterEscAndCloseAnswerNoWhenNoIsTheDefault)
{
    const auto key = [](int code) {
        return [code](QMessageBox &box) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &press);
        };
    };
    const std::function<void(QMessageBox &)> ways[] = {
        key(Qt::Key_Return),
        key(Qt::Key_Enter),
        key(Qt::Key_Escape),
        [](QMessageBox &box) { box.close(); },
    };
    int way = 0;
    for (const auto &answer : ways) {
        const auto box = makeMessageBox(MessageKind::Plain, QStringLiteral("Телеуправление"),
                                        QStringLiteral("Отключить выключатель Q1?"), Buttons::YesNoDefaultNo);
        box->show();
        answer(*box);
        EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::No)) << "way " << way;
        EXPECT_FALSE(box->isVisible()) << "way " << way;
        ++way;
    }
}

// A box shown in answer to an act takes no key pressed before it could be read: for its first
// half second none at all, never an auto-repeated one (a held key, a repeat left by a synthetic
// key that failed) and never the release of a key it did not see pressed. Then a key answers it
// as usual, and a click is never held. "Да" is the default here: whatever reaches the box
// answers it.
TEST(MessageBoxes, AKeyPressedBeforeTheBoxCouldBeReadNeitherAnswersNorClosesIt)
{
    ManualClock clock;
    services().set<Clock>(&clock);
    struct Key {
        QEvent::Type type;
        bool repeated = false; // marked as repeated by the platform
        quint64 timestamp = 0; // the window system's, 0 for none
    };
    auto keys = [](std::initializer_list<Key> list) {
        return [events = QList<Key>(list)](QMessageBox &box) {
            for (const Key &k : events) {
                QKeyEvent event(k.type, Qt::Key_Return, Qt::NoModifier, QString(), k.repeated);
                event.setTimestamp(k.timestamp);
                QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &event);
            }
        };
    };
    auto key = [&](QEvent::Type type, bool repeated) { return keys({{type, repeated}}); };
    const struct {
        const char *name;
        qint64 after; // ms on the program's clock between the showing and the hand
        std::function<void(QMessageBox &)> hand;
        bool answered;
    } cases[] = {
        {"Enter at once", 0, key(QEvent::KeyPress, false), false},
        {"Enter just before the half second", kKeyHoldMs - 1, key(QEvent::KeyPress, false), false},
        {"a repeated Enter after the hold", kKeyHoldMs + 1000, key(QEvent::KeyPress, true), false},
        {"the release of an Enter pressed before", kKeyHoldMs + 100, key(QEvent::KeyRelease, false), false},
        // X repeats a held key as a release and a press at one time, which Qt often leaves
        // unmarked.
        {"an unmarked repeat after the hold", kKeyHoldMs + 1000,
         keys({{QEvent::KeyRelease, false, 4711}, {QEvent::KeyPress, false, 4711}}), false},
        {"Enter after the hold", kKeyHoldMs, key(QEvent::KeyPress, false), true},
        {"a release, then a new Enter after the hold", kKeyHoldMs,
         keys({{QEvent::KeyRelease, false, 4711}, {QEvent::KeyPress, false, 4790}}), true},
        {"a click at once", 0,
         [](QMessageBox &box) {
             (box.button(QMessageBox::Yes) ? box.button(QMessageBox::Yes) : box.button(QMessageBox::Ok))->click();
         },
         true},
    };
    for (const bool refusal : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << (refusal ? "refusal, " : "question, ") << c.name);
            // The box the real dialogs show, on the screen (its hold counts from there).
            const auto box = refusal ? makeMessageBox(MessageKind::Warning, QStringLiteral("Команда не выполнена"),
                                                      QStringLiteral("Нет пользователя."), Buttons::Ok)
                                     : makeMessageBox(MessageKind::Question, QStringLiteral("Телеуправление"),
                                                      QStringLiteral("Включить выключатель Q1?"), Buttons::YesNo);
            holdKeys(*box);
            box->show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }))
                << "step: the box on the screen";
            EXPECT_TRUE(keysHeld(*box));
            clock.advance(c.after);
            c.hand(*box);
            EXPECT_EQ(!box->isVisible(), c.answered);
            if (c.answered)
                EXPECT_EQ(box->clickedButton(), box->button(refusal ? QMessageBox::Ok : QMessageBox::Yes));
        }
    }
    services().set<Clock>(nullptr);
}

// The hold counts again from the box's first mapping on the screen, which on a loaded machine
// comes well after the showing, and from each return of the keyboard to the box: another window
// (another workstation's) took the focus, a key is held there, and its presses come to the box
// once the focus is back.
TEST(MessageBoxes, TheKeyHoldCountsAgainFromTheFirstMappingAndEachReturnOfTheFocus)
{
    ManualClock clock;
    services().set<Clock>(&clock);
    const auto restore = qScopeGuard([] { services().set<Clock>(nullptr); });
    const auto question = [] {
        auto box = makeMessageBox(MessageKind::Question, QStringLiteral("Телеуправление"),
                                  QStringLiteral("Включить выключатель Q1?"), Buttons::YesNo);
        holdKeys(*box);
        return box;
    };
    // Enter, as a fresh press; whether it answered the box.
    const auto enter = [](QMessageBox &box) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &press);
        return !box.isVisible();
    };
    const auto exposed = [](QWidget &w) { return w.windowHandle() && w.windowHandle()->isExposed(); };

    {
        SCOPED_TRACE("mapped 400 ms after the showing and the activation");
        const auto box = question();
        box->winId(); // its window, to be watched
        // Seen before the box's hold sees it: the window system maps the box 400 ms late.
        struct LateMapping : QObject {
            QWindow *window;
            ManualClock *clock;
            LateMapping(QWindow *w, ManualClock *c) : window(w), clock(c) {}
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (watched == window && event->type() == QEvent::Expose && window->isExposed() && clock) {
                    clock->advance(400);
                    clock = nullptr;
                }
                return false;
            }
        } late(box->windowHandle(), &clock);
        qApp->installEventFilter(&late);
        box->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposed(*box); })) << "step: the box on the screen";
        qApp->removeEventFilter(&late);
        ASSERT_EQ(late.clock, nullptr) << "step: the mapping seen";
        clock.advance(kKeyHoldMs - 1);
        EXPECT_TRUE(keysHeld(*box));
        EXPECT_FALSE(enter(*box));
        clock.advance(1);
        EXPECT_FALSE(keysHeld(*box));
        EXPECT_TRUE(enter(*box));
    }
    {
        SCOPED_TRACE("the focus taken by another window and back");
        QWidget other;
        other.setGeometry(10, 10, 200, 100);
        other.show();
        const auto box = question();
        box->show();
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box.get())) << "step: the box active";
        clock.advance(kKeyHoldMs + 100);
        ASSERT_FALSE(keysHeld(*box)) << "step: the box readable";
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << "step: the other window active";
        clock.advance(1000);
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box.get())) << "step: the box active again";
        EXPECT_TRUE(keysHeld(*box));
        EXPECT_FALSE(enter(*box)) << "a key held in the other window answered the box";
        clock.advance(kKeyHoldMs - 1);
        EXPECT_FALSE(enter(*box));
        clock.advance(1);
        EXPECT_TRUE(enter(*box));
        EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::Yes));
    }
}

// Two workstations on one screen: a newer box steps aside from another program's box up where it
// would open, so that the older one's title bar stays in sight; cascading over several, and
// above the other where the screen ends below it.
TEST(MessageBoxes, ABoxStepsAsideFromAnotherProgramsBoxItWouldHide)
{
    const QRect area(0, 0, 1920, 1080);
    const QRect centred(760, 465, 400, 150);
    const struct {
        const char *name;
        QRect frame;
        QList<QRect> others;
        QPoint at;
    } cases[] = {
        {"none up", centred, {}, centred.topLeft()},
        {"one far away", centred, {QRect(0, 0, 300, 120)}, centred.topLeft()},
        {"one just below it", centred, {QRect(760, 615, 400, 150)}, centred.topLeft()},
        {"one on the same spot", centred, {centred}, QPoint(808, 513)},
        {"a smaller one inside it", centred, {QRect(860, 500, 200, 80)}, QPoint(908, 548)},
        {"two cascaded", centred, {centred, centred.translated(48, 48)}, QPoint(856, 561)},
        {"one at the screen's foot", QRect(760, 900, 400, 150), {QRect(760, 900, 400, 150)}, QPoint(712, 750)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = placeBesideOtherBoxes(c.frame, c.others, area);
        EXPECT_EQ(at, c.at);
        const QRect placed(at, c.frame.size());
        EXPECT_TRUE(area.contains(placed));
        for (const QRect &other : c.others)
            EXPECT_FALSE(placed.intersects(QRect(other.left(), other.top(), other.width(), 30)))
                << "covers another box's title bar";
    }

    // The program's box asks where the others are, and opens beside the one on its spot.
    QWidget owner;
    owner.setGeometry(QRect(area.center() - QPoint(300, 200), QSize(600, 400)));
    owner.show();
    QRect where;
    {
        const auto first = makeMessageBox(MessageKind::Warning, QStringLiteral("Плакаты"), QStringLiteral("Отказ."),
                                          Buttons::Ok, &owner);
        first->show();
        where = first->frameGeometry();
    }
    services().setHooks(BoxPlacement{[&] { return QList<QRect>{where}; }, {}});
    const auto box =
        makeMessageBox(MessageKind::Warning, QStringLiteral("Плакаты"), QStringLiteral("Отказ."), Buttons::Ok, &owner);
    box->show();
    EXPECT_GE(box->frameGeometry().top(), where.top() + 30) << "the other box's title bar is hidden";
    services().clearHooks<BoxPlacement>();
}

// A box that names no owner while none of the program's windows is active stands over the
// window the operator last worked in, not in the middle of the screen, where another
// workstation's boxes open.
TEST(MessageBoxes, ABoxWithoutOwnerStandsOverTheWindowLastWorkedIn)
{
    QWidget scheme;
    scheme.setGeometry(40, 40, 500, 400);
    scheme.show();
    // Shown, and not active yet: the window system has not been heard since.
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(makeMessageBox(MessageKind::Warning, QString(), QStringLiteral("t"), Buttons::Ok)->parentWidget(),
              nullptr);
    services().setHooks(BoxPlacement{{}, [&] { return &scheme; }});
    EXPECT_EQ(makeMessageBox(MessageKind::Warning, QString(), QStringLiteral("t"), Buttons::Ok)->parentWidget(),
              &scheme);
    scheme.hide();
    EXPECT_EQ(makeMessageBox(MessageKind::Warning, QString(), QStringLiteral("t"), Buttons::Ok)->parentWidget(),
              nullptr);
    services().clearHooks<BoxPlacement>();
}

// A dialog shown in answer to the operator's act stands as the boxes do: in front of other
// windows, and a step aside from another program's box up where it would open (another
// workstation's refusal), so that neither hides the other's title bar: the poster's comment
// dialog and a dialog the program runs.
TEST(Dialogs, StandInFrontAndAsideFromAnotherProgramsBox)
{
    WidgetUiServices widgets;
    QWidget owner;
    owner.setGeometry(
        QRect(QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(300, 200), QSize(600, 400)));
    owner.show();
    const QString caption = QStringLiteral("Не включать! Работают люди");
    const QString label = QStringLiteral("Комментарий (не длиннее 200 знаков):");
    QDialog plain(&owner);
    plain.resize(300, 120);
    const struct {
        const char *what;
        std::function<void()> open;
    } cases[] = {
        {"the comment dialog", [&] { (void)widgets.textInput(caption, label, QString(), nullptr, &owner); }},
        {"a dialog run by execDialog", [&] { (void)execDialog(plain); }},
    };
    // Each closed by a look at it once it is up; a dialog that never comes leaves nothing open.
    QRect seen;
    bool inFront = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            seen = dialog->frameGeometry();
            inFront = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            dialog->reject();
        }
    });
    look.start(1);
    const auto restore = qScopeGuard([] {
        services().clearHooks<BoxPlacement>();
        services().dropState<BoxesInFront>();
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        services().clearHooks<BoxPlacement>();
        services().dropState<BoxesInFront>();
        c.open();
        const QRect alone = seen;
        ASSERT_TRUE(alone.isValid());
        // Another workstation's refusal up on that very spot, as this workstation keeps boxes in front.
        services().state<BoxesInFront>().on = true;
        services().setHooks(BoxPlacement{[&] { return QList<QRect>{alone}; }, {}});
        seen = {};
        c.open();
        EXPECT_TRUE(inFront) << "not kept in front as the boxes are";
        EXPECT_GE(seen.top(), alone.top() + 30) << "the other box's title bar is hidden";
        EXPECT_GE(seen.left(), alone.left() + 30);
        // With the other box gone it opens where it did alone.
        services().clearHooks<BoxPlacement>();
        c.open();
        EXPECT_EQ(seen.topLeft(), alone.topLeft());
    }
}

// A box with a text of many thousand characters or lines stays within the screen: it shows
// the head, and the whole text scrolls in its details.
TEST(MessageBoxes, ALongTextScrollsInTheDetailsAndTheBoxFitsTheScreen)
{
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QString longLine = QStringLiteral("Некоректные данные о сигнале.\n\n") + QString(20000, QLatin1Char('x'));
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    for (const QString &text : {longLine, lines.join(QLatin1Char('\n'))}) {
        const auto box = makeMessageBox(MessageKind::Error, QStringLiteral("Инфо о сигнале"), text, Buttons::Ok);
        EXPECT_EQ(box->detailedText(), text);
        EXPECT_TRUE(text.startsWith(box->text().left(20)));
        EXPECT_LE(box->sizeHint().height(), screen.height());
        EXPECT_LE(box->sizeHint().width(), screen.width());
    }
    const auto shortBox =
        makeMessageBox(MessageKind::Error, QStringLiteral("Инфо"), QStringLiteral("text"), Buttons::Ok);
    EXPECT_EQ(shortBox->text(), QStringLiteral("text"));
    EXPECT_TRUE(shortBox->detailedText().isEmpty());
}

// A short text under a long caption: the box is made wide enough for the whole caption, so
// the window manager need not elide it.
TEST(MessageBoxes, AreWideEnoughForTheirCaption)
{
    const QString caption = QStringLiteral("Ошибка при обработке XML: таблица сигналов станции");
    const auto box = makeMessageBox(MessageKind::Error, caption, QStringLiteral("Нет."), Buttons::Ok);
    box->show();
    QFont title = box->font();
    title.setBold(true);
    EXPECT_GE(box->width(), QFontMetrics(title).horizontalAdvance(caption) + 100);
    box->hide();
}

TEST(MessageBoxes, PlainHasNoIcon)
{
    const auto box =
        makeMessageBox(MessageKind::Plain, QStringLiteral("Команда"), QStringLiteral("Отключить?"), Buttons::YesNo);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
}

// Without a registered service the program's application object offers the widget dialogs,
// and captions its boxes with its title or, without one, the application's name.
TEST(UiServices, UnregisteredTheApplicationsDialogsAndTitleAnswer)
{
    {
        Services inner;
        inner.makeCurrent();
        ApplicationFace *face = applicationFace();
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(&ui(), &face->dialogs());
        EXPECT_NE(dynamic_cast<WidgetUiServices *>(&ui()), nullptr);
    }
    auto *app = qobject_cast<Application *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QString before = app->title();
    app->setTitle(QString());
    EXPECT_EQ(applicationTitle(), QCoreApplication::applicationName());
    app->setTitle(QStringLiteral("Рабочее место"));
    EXPECT_EQ(applicationTitle(), QStringLiteral("Рабочее место"));
    app->setTitle(before);
}

// The comment dialog of a poster is captioned with the poster's kind: its frame is as wide as
// the whole caption, which the window manager would otherwise cut.
TEST(TextInput, IsWideEnoughForItsCaption)
{
    const QString caption = QStringLiteral("Не открывать! Работают люди");
    const auto dialog = makeTextInput(caption, QStringLiteral("Комментарий (не длиннее 200 знаков):"), QString());
    dialog->show();
    QFont title = dialog->font();
    title.setBold(true);
    EXPECT_GE(dialog->width(), QFontMetrics(title).horizontalAdvance(caption) + 100);
    EXPECT_EQ(dialog->windowTitle(), caption);
    dialog->hide();
}

// Once the program ends on a termination signal, the real dialogs open nothing more: every
// box, file dialog, line input and dialog asked for answers at once as closed (a box by its
// refusing button, its text kept in the message log), for no operator is left to answer it.
// A dialog that does open is named and closed by the watch, so a fault fails the case rather
// than hanging the run.
TEST(WidgetUi, NothingOpensWhileTheProgramEndsOnASignal)
{
    WidgetUiServices widgets;
    QStringList opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(" ") +
                          modal->windowTitle();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    watch.start(0);
    setEndingOnSignal(true);
    const auto ended = qScopeGuard([] { setEndingOnSignal(false); });
    const QString refused = QStringLiteral("Не показано, программа завершается по сигналу: ");
    const struct {
        const char *what;
        std::function<QString()> ask; // what the call answered
        QString answer;
        QString logged; // the message log's last text after it, when a box was asked for
    } cases[] = {
        {"a question",
         [&widgets] {
             return QString::number(
                 int(widgets.message(MessageKind::Question, QStringLiteral("Выход"),
                                     QStringLiteral("Вы действительно хотите выйти?"), Buttons::YesNo, nullptr)));
         },
         QString::number(int(Answer::No)), refused + QStringLiteral("Выход: Вы действительно хотите выйти?")},
        {"a box with Ok and Cancel",
         [&widgets] {
             return QString::number(int(widgets.message(MessageKind::Warning, QStringLiteral("Запись"),
                                                        QStringLiteral("Записать?"), Buttons::OkCancel, nullptr)));
         },
         QString::number(int(Answer::Cancel)), refused + QStringLiteral("Запись: Записать?")},
        {"a refusal",
         [&widgets] {
             widgets.showRefusal(QStringLiteral("Телеуправление"), QStringLiteral("Команда запрещена"), nullptr);
             return QString();
         },
         QString(), refused + QStringLiteral("Телеуправление: Команда запрещена")},
        {"a file to open",
         [&widgets] { return widgets.openFileName(QStringLiteral("Открыть"), QString(), QString(), nullptr); },
         QString(), QString()},
        {"a file to save",
         [&widgets] { return widgets.saveFileName(QStringLiteral("Сохранить"), QString(), QString(), nullptr); },
         QString(), QString()},
        {"a folder", [&widgets] { return widgets.existingDirectory(QStringLiteral("Папка"), QString(), nullptr); },
         QString(), QString()},
        {"a line input",
         [&widgets] {
             bool ok = true;
             const QString text = widgets.textInput(QStringLiteral("Комментарий"), QStringLiteral("Текст:"),
                                                    QStringLiteral("было"), &ok, nullptr);
             return text + (ok ? QStringLiteral(" accepted") : QStringLiteral(" cancelled"));
         },
         QStringLiteral(" cancelled"), QString()},
        {"a dialog",
         [] {
             QDialog dialog;
             dialog.setWindowTitle(QStringLiteral("Настройки"));
             return QString::number(execDialog(dialog));
         },
         QString::number(int(QDialog::Rejected)), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        services().messageLog().clear();
        EXPECT_EQ(c.ask(), c.answer);
        EXPECT_EQ(opened, QStringList()) << "opened while the program ends";
        const QList<LogEntry> &log = services().messageLog().entries();
        EXPECT_EQ(log.isEmpty() ? QString() : log.last().text, c.logged);
    }
}
