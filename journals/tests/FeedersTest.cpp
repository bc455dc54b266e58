// The alarm view settings file, the rename journal parser, the feeder rename's retry on the
// server's answer 55, the rename journal window and the connections list, against the
// simulated station server.

#include "OpcStationFixture.h"

#include "journals/AlarmViewConfig.h"
#include "journals/FeederWindows.h"
#include "journals/Feeders.h"
#include "journals/TzovTableView.h"
#include "platform/treetable/TableWidget.h"

#include "opccore/client/zovOpcTag.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/DateTime.h"
#include "shell/ControlPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace journalstest;

// ---- settings file ----

TEST(AlarmViewConfig, PathIsPerInstallationAndRoundTripKeepsBothChoices)
{
    const QString data = testenv::makeTempDir();
    const QString a = alarmViewConfigPath(data, QStringLiteral("/opt/ulvenor/bin/Ulvenor"));
    const QString b = alarmViewConfigPath(data, QStringLiteral("/opt/ulvenor2/bin/Ulvenor"));
    EXPECT_NE(a, b);
    const QString folder = QFileInfo(a).dir().dirName();
    EXPECT_EQ(folder.size(), 32);
    EXPECT_FALSE(folder.contains(QLatin1Char('e')));
    EXPECT_TRUE(a.startsWith(data + QStringLiteral("/Zov/TAlarms/")));
    EXPECT_TRUE(a.endsWith(QStringLiteral("/Config.xml")));

    AlarmViewSettings missing;
    EXPECT_FALSE(loadAlarmViewSettings(a, missing));
    EXPECT_FALSE(missing.singleTable);
    EXPECT_TRUE(missing.hideNorm);

    for (bool single : {false, true}) {
        for (bool hide : {false, true}) {
            ASSERT_TRUE(saveAlarmViewSettings(a, {single, hide}));
            AlarmViewSettings read{!single, !hide};
            ASSERT_TRUE(loadAlarmViewSettings(a, read));
            EXPECT_EQ(read.singleTable, single);
            EXPECT_EQ(read.hideNorm, hide);
        }
    }
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>"));
}

// A temporary an exit cut short left beside the file goes with the next write; one another
// workstation is writing now (flock held), or any file not of the writer's own name, stays.
TEST(AlarmViewConfig, WriteSweepsOnlyTemporariesWhoseWriterIsGone)
{
    const QString path = alarmViewConfigPath(testenv::makeTempDir(), QStringLiteral("/opt/ulvenor/bin/Ulvenor"));
    const QDir folder = QFileInfo(path).dir();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    auto plant = [&folder](const char *name) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name;
        f.write("<Config");
        return f.fileName();
    };
    const QString abandoned = plant(".ulv00000000000000a1.tmp");
    const QString inFlight = plant(".ulv00000000000000a2.tmp");
    const QString notOurs = plant(".ulv-notes.tmp");
    const QString user = plant("Config.xml.tmp");
    const int writer = ::open(QFile::encodeName(inFlight).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(saveAlarmViewSettings(path, {true, false}));
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo::exists(inFlight));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    EXPECT_TRUE(QFileInfo::exists(user));
    ::close(writer);
    AlarmViewSettings read;
    ASSERT_TRUE(loadAlarmViewSettings(path, read));
    EXPECT_TRUE(read.singleTable);
}

TEST(AlarmViewConfig, BrokenFilesGiveTheDefaults)
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/Config.xml");
    struct Case {
        const char *text;
        bool read;
        bool single;
        bool hide;
    };
    const Case cases[] = {
        {"<Config SingleTable=\"true\" HideNorm=\"false\"", false, false, true}, // cut short
        {"not xml at all", false, false, true},
        {"<Other SingleTable=\"true\"/>", false, false, true},
        {"<Config HideNorm=\"false\"/>", false, false, true}, // no SingleTable
        {"<Config SingleTable=\"maybe\" HideNorm=\"false\"/>", false, false, true},
        {"<Config SingleTable=\"true\" HideNorm=\"x\"/>", false, false, true},
        {"<Config SingleTable=\"true\"/>", true, true, true}, // HideNorm as the form has it
        {"<Config SingleTable=\"true\" HideNorm=\"\"/>", true, true, true},
        {"<Config SingleTable=\"0\" HideNorm=\"1\"/>", true, false, true},
    };
    for (const Case &c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        AlarmViewSettings s;
        EXPECT_EQ(loadAlarmViewSettings(path, s), c.read) << c.text;
        EXPECT_EQ(s.singleTable, c.single) << c.text;
        EXPECT_EQ(s.hideNorm, c.hide) << c.text;
    }
}

// ---- rename journal parser ----

TEST(ParseFeederLog, Table)
{
    struct Case {
        const char *text;
        bool answer;
        int id;
        const char *connection, *oldName, *newName, *substation;
        bool dated;
    };
    const Case cases[] = {
        {"Д: 14.05.2024 09:12:33\nП:  ПС Северная \nI: [17] Ф-17 2 СШ\nС: ТП-3\nН: ТП-4 ", true, 17, "Ф-17 2 СШ",
         "ТП-3", "ТП-4", "ПС Северная", true},
        {"I: Ф-5 без номера", true, -1, "Ф-5 без номера", "", "", "", false},
        {"I: [x1] Ф-5", true, -1, "[x1] Ф-5", "", "", "", false}, // a bracket that is no number
        {"I: [17] Ф-17\nI: Ф-5 без номера", true, 17, "Ф-5 без номера", "", "", "", false}, // the ID read stays
        {"С: первое\r\nС: второе", true, -1, "", "второе", "", "", false},
        {"с: строчная\nx: другое\n   \n", true, -1, "", "", "", "", false},
        {"Д: вчера", true, -1, "", "", "", "", false},
        {"Д: 02.09.24 16:40\nН:", true, -1, "", "", "", "", true},
        {"", false, -1, "", "", "", "", false},
    };
    for (const Case &c : cases) {
        stFeederLog row(9);
        row.OldName = QStringLiteral("до");
        EXPECT_EQ(ParseFeederLog(row, QString::fromUtf8(c.text)), c.answer) << c.text;
        EXPECT_EQ(row.Number, 9);
        if (!c.answer) {
            EXPECT_EQ(row.OldName, QStringLiteral("до")); // left alone
            continue;
        }
        EXPECT_EQ(row.ID, c.id) << c.text;
        EXPECT_EQ(row.Connection, QString::fromUtf8(c.connection)) << c.text;
        EXPECT_EQ(row.OldName, QString::fromUtf8(c.oldName)) << c.text;
        EXPECT_EQ(row.NewName, QString::fromUtf8(c.newName)) << c.text;
        EXPECT_EQ(row.Substation, QString::fromUtf8(c.substation)) << c.text;
        EXPECT_EQ(row.DateTime != 0, c.dated) << c.text;
    }
    stFeederLog row;
    ParseFeederLog(row, QStringLiteral("Д: 14.05.2024 09:12:33"));
    int y, m, d, h, mi, s, ms;
    classlib::decodeDate(row.DateTime, y, m, d);
    classlib::decodeTime(row.DateTime, h, mi, s, ms);
    EXPECT_EQ(QList<int>({y, m, d, h, mi, s}), QList<int>({2024, 5, 14, 9, 12, 33}));
}

// ---- rename dialog ----

TEST_F(StationTest, FeederRenameRetriesOnlyOnTheAnswer55)
{
    const QString item = QStringLiteral("Присоединения\\1");
    struct Case {
        QList<opcda::HResult> answers;
        QList<classlib::Answer> questions; // answers to the Retry/Cancel box
        bool closed;
        int boxes;
        int pauseMs;
        const char *stored;
        bool loggedOff = false; // a refusal the alias explains: its box, not a second one
    };
    const Case cases[] = {
        {{}, {}, true, 0, 0, "Новое"},
        {{55, 55}, {}, true, 0, 600, "Новое"},
        {{55, 55, 55, 55, 55}, {classlib::Answer::Cancel}, false, 1, 1500, "ТП-12"},
        {{55, 55, 55, 55, 55}, {}, false, 1, 1500, "ТП-12"},                       // unanswered: Cancel, never Retry
        {{55, 55, 55, 55, 55}, {classlib::Answer::Retry}, true, 1, 1500, "Новое"}, // five more writes
        {{opcda::E_FAIL}, {}, false, 1, 0, "ТП-12"},
        {{opcda::OPC_E_BADRIGHTS}, {}, false, 1, 0, "ТП-12", true},
    };
    for (const Case &c : cases) {
        device->setValue(item, classlib::Variant::fromString(QStringLiteral("ТП-12")));
        device->faults().writeItemAnswers.insert(item, c.answers);
        testenv::recorder().clear();
        for (classlib::Answer a : c.questions)
            testenv::recorder().pushAnswer(a);
        host.users = c.loggedOff ? alias.get() : nullptr;
        host.logged = !c.loggedOff;
        T_FeederRename dialog;
        dialog.setDeferredCall(deferredQueue());
        dialog.setOpcName(item);
        dialog.edit_Feeder->setText(QStringLiteral("Новое"));
        dialog.setResult(-1);
        dialog.btn_onClick();
        EXPECT_EQ(dialog.btn_on->isEnabled(), c.answers.isEmpty() || c.answers.first() != 55);
        EXPECT_EQ(runDeferred(), c.pauseMs);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closed);
        EXPECT_FALSE(dialog.saving());
        EXPECT_TRUE(dialog.btn_on->isEnabled());
        EXPECT_EQ(testenv::recorder().records().size(), c.boxes);
        if (c.boxes && c.answers.first() == 55) {
            EXPECT_EQ(testenv::recorder().messageTexts().first(),
                      QStringLiteral("Невозмонжо сохранить новое имя фидера т.к. удаленный сервер недоступен."));
            EXPECT_EQ(testenv::recorder().records().first().buttons, classlib::Buttons::RetryCancel);
            EXPECT_EQ(testenv::recorder().records().first().messageKind, classlib::MessageKind::Error);
        }
        if (c.loggedOff)
            EXPECT_EQ(testenv::recorder().records().value(0).caption, QStringLiteral("Нет доступа"));
        host.users = nullptr;
        host.logged = true;
        opcda::ItemValue v;
        device->readValue(item, v);
        EXPECT_EQ(v.value.string(), QString::fromUtf8(c.stored));
        EXPECT_EQ(dialog.edit_Feeder->text(), QStringLiteral("Новое"));
    }
}

// A rename refused because nobody is logged on offers the logon with the dialog kept: a
// logon gets the name written; a cancelled logon keeps the dialog and the typed name, and the
// next save, once someone is logged on, writes it. Too few rights offer no logon.
TEST_F(StationTest, FeederRenameRefusedForLogonOffersItAndSavesAfterIt)
{
    const QString item = QStringLiteral("Присоединения\\1");
    class Users final : public WorkstationUsers {
    public:
        bool Logged() const override { return logged; }
        QString UserName() const override { return QStringLiteral("operator"); }
        QString CtgCaption() const override { return QString(); }
        int CtgID() const override { return 1; }
        void LogonDlg() override
        {
            ++dialogs;
            logged = succeed;
        }
        bool logged = false;
        bool succeed = true;
        int dialogs = 0;
    } users;
    classlib::services().set<WorkstationUsers>(&users);
    struct Case {
        bool succeed;
        bool rightsOnly; // logged on, too few rights
        int dialogs;
        bool closed;
        const char *stored;
    };
    for (const Case &c : {Case{true, false, 1, true, "Новое"}, Case{false, false, 1, false, "ТП-12"},
                          Case{true, true, 0, false, "ТП-12"}}) {
        device->setValue(item, classlib::Variant::fromString(QStringLiteral("ТП-12")));
        // Refused once; written when asked again.
        device->faults().writeItemAnswers.insert(item, {opcda::OPC_E_BADRIGHTS});
        testenv::recorder().clear();
        users.logged = c.rightsOnly;
        users.succeed = c.succeed;
        users.dialogs = 0;
        host.users = alias.get();
        host.logged = c.rightsOnly;
        T_FeederRename dialog;
        dialog.setDeferredCall(deferredQueue());
        dialog.setOpcName(item);
        dialog.edit_Feeder->setText(QStringLiteral("Новое"));
        dialog.setResult(-1);
        dialog.btn_onClick();
        runDeferred();
        EXPECT_EQ(users.dialogs, c.dialogs) << c.stored;
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closed) << c.stored;
        EXPECT_TRUE(dialog.btn_on->isEnabled());
        EXPECT_EQ(dialog.edit_Feeder->text(), QStringLiteral("Новое"));
        opcda::ItemValue v;
        device->readValue(item, v);
        EXPECT_EQ(v.value.string(), QString::fromUtf8(c.stored));
        if (!c.closed && !c.rightsOnly) {
            // Logged on meanwhile: the next save writes without a further logon.
            users.logged = true;
            dialog.btn_onClick();
            runDeferred();
            EXPECT_EQ(users.dialogs, 1);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            device->readValue(item, v);
            EXPECT_EQ(v.value.string(), QStringLiteral("Новое"));
        }
        device->faults().writeItemAnswers.remove(item);
        host.users = nullptr;
        host.logged = true;
    }
    classlib::services().set<WorkstationUsers>(nullptr);
}

// The dialog's picture and its buttons' images are there.
TEST(FeederRenameDialog, ShowsItsPictureAndButtonImages)
{
    T_FeederRename dialog;
    ASSERT_NE(dialog.Image1, nullptr);
    EXPECT_EQ(dialog.Image1->size(), QSize(85, 81));
    EXPECT_FALSE(dialog.Image1->pixmap().isNull());
    ASSERT_NE(dialog.images, nullptr);
    EXPECT_EQ(dialog.images->Count(), 4);
    EXPECT_EQ(dialog.images->Width(), 24);
    EXPECT_FALSE(dialog.btn_on->icon().isNull());
    EXPECT_FALSE(dialog.btn_cancel->icon().isNull());
    EXPECT_EQ(dialog.btn_on->icon().pixmap(24, 24).toImage(), dialog.images->image(0).toImage());
    EXPECT_EQ(dialog.btn_cancel->icon().pixmap(24, 24).toImage(), dialog.images->image(3).toImage());
    EXPECT_EQ(dialog.btn_on->cursor().shape(), Qt::PointingHandCursor);
}

// A journal window is moved inside the work area by its frame, judged by its client area and
// only where it stands where it was asked to. Over the bridge, a dialog shown again quickly
// was told for a moment to stand at the origin (client 0,0, frame -1,-20, or a 1x1 frame) while
// the window manager took it again, and was moved to the screen's corner from there.
TEST(JournalWindowPlace, TheFrameIsJudgedWhereTheWindowWasAskedToStandAndBySaneMargins)
{
    const QRect area(0, 0, 1600, 1000);
    const QMargins estimate(4, 24, 4, 4), drawn(1, 20, 1, 1);
    const QRect client(498, 420, 603, 176), origin(0, 0, 603, 176);
    const struct {
        const char *what;
        QRect client, told;
        QPoint asked;
        std::optional<QPoint> place;
    } cases[] = {
        {"framed inside the area", client, client.marginsAdded(drawn), client.topLeft(), std::nullopt},
        {"not framed yet", client, client, client.topLeft(), std::nullopt},
        {"told at the origin while taken again", origin, origin.marginsAdded(drawn), client.topLeft(), std::nullopt},
        {"told at the origin with a 1x1 frame", origin, QRect(0, 0, 1, 1), client.topLeft(), std::nullopt},
        {"a frame wider and taller than the area", client, QRect(-5000, -3000, 20000, 20000), client.topLeft(),
         std::nullopt},
        {"a frame smaller than the client", client, client.marginsRemoved(drawn), client.topLeft(), std::nullopt},
        {"past the right edge", QRect(1500, 459, 300, 200), QRect(1500, 459, 300, 200).marginsAdded(drawn),
         QPoint(1500, 459), QPoint(1600 - 302 + 1, 459)},
        {"asked at the origin: the title bar above the area", origin, origin.marginsAdded(drawn), QPoint(0, 0),
         QPoint(1, 20)},
        {"past the bottom with a garbage frame", QRect(658, 900, 300, 200), QRect(-9, -9, 9000, 9000), QPoint(658, 900),
         QPoint(658, 1000 - 4 - 200)},
        {"larger than the area", QRect(10, 10, 2000, 1200), QRect(10, 10, 2000, 1200).marginsAdded(drawn),
         QPoint(10, 10), QPoint(1, 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPoint> place = placeInside(c.client, c.told, area, estimate, c.asked);
        EXPECT_EQ(place.has_value(), c.place.has_value());
        if (place && c.place)
            EXPECT_EQ(*place, *c.place) << place->x() << "," << place->y();
    }
    // No work area known: left where it is.
    const QRect outside(-500, -500, 300, 200);
    EXPECT_FALSE(placeInside(outside, outside.marginsAdded(drawn), QRect(), estimate, outside.topLeft()));
}

// One save writes what was confirmed to where it was confirmed; closing the dialog, by any
// means, or giving it another connection ends it: no later write, no later question.
TEST_F(StationTest, FeederRenameRetriesWriteTheConfirmedNameAndEndWithTheDialog)
{
    const QString first = QStringLiteral("Присоединения\\1");
    const QString other = QStringLiteral("Присоединения\\7");
    struct Case {
        const char *name;
        std::function<void(T_FeederRename &)> duringRetries;
        bool retried; // the box came and Retry was answered
        const char *storedFirst;
    };
    auto escape = [](T_FeederRename &d) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &key);
    };
    const Case cases[] = {
        {"typing on", [](T_FeederRename &d) { d.edit_Feeder->setText(QStringLiteral("Другое")); }, true, "Новое"},
        {"Закрыть", [](T_FeederRename &d) { d.btn_cancel->click(); }, false, "ТП-12"},
        {"Esc", escape, false, "ТП-12"},
        {"hidden", [](T_FeederRename &d) { d.hide(); }, false, "ТП-12"},
        {"reopened on 7",
         [&](T_FeederRename &d) {
             d.btn_cancel->click();
             d.setOpcName(other);
             d.edit_Feeder->setText(QStringLiteral("Другое"));
         },
         false, "ТП-12"},
        {"retargeted", [&](T_FeederRename &d) { d.setOpcName(other); }, false, "ТП-12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device->setValue(first, classlib::Variant::fromString(QStringLiteral("ТП-12")));
        device->setValue(other, classlib::Variant::fromString(QStringLiteral("ТП-4")));
        device->faults().writeItemAnswers.insert(first, {55, 55, 55, 55, 55});
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(classlib::Answer::Retry);
        T_FeederRename dialog;
        dialog.setDeferredCall(deferredQueue());
        dialog.setOpcName(first);
        dialog.edit_Feeder->setText(QStringLiteral("Новое"));
        dialog.show();
        dialog.btn_onClick();
        ASSERT_TRUE(dialog.saving());
        c.duringRetries(dialog);
        runDeferred();
        EXPECT_FALSE(dialog.saving());
        EXPECT_EQ(testenv::recorder().records().size(), c.retried ? 1 : 0);
        opcda::ItemValue v1, v7;
        device->readValue(first, v1);
        device->readValue(other, v7);
        EXPECT_EQ(v1.value.string(), QString::fromUtf8(c.storedFirst));
        EXPECT_EQ(v7.value.string(), QStringLiteral("ТП-4"));
        device->faults().writeItemAnswers.remove(first);
    }
}

// Enter in the name field saves what was typed (the save button is the default); closing
// after typing asks before the name is dropped; an empty, blank or too long name is refused
// with a message and nothing is written.
TEST_F(StationTest, FeederRenameEnterSavesAndNothingTypedIsDroppedOrWrittenUnchecked)
{
    const QString item = QStringLiteral("Присоединения\\1");
    auto stored = [&] {
        opcda::ItemValue v;
        device->readValue(item, v);
        return v.value.string();
    };
    auto typeInto = [](T_FeederRename &d, const QString &text) {
        d.edit_Feeder->selectAll();
        QTest::keyClick(d.edit_Feeder, Qt::Key_Delete);
        // Key by key, as the keyboard types it (Cyrillic included).
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(d.edit_Feeder, &press);
        }
    };
    device->setValue(item, classlib::Variant::fromString(QStringLiteral("ТП-12")));
    T_FeederRename dialog;
    dialog.setDeferredCall(deferredQueue());
    dialog.setOpcName(item);
    dialog.edit_Feeder->setText(QStringLiteral("ТП-12"));
    dialog.show();
    EXPECT_TRUE(dialog.btn_on->isDefault());
    EXPECT_FALSE(dialog.btn_cancel->isDefault() || dialog.btn_cancel->autoDefault());

    // Typed, then Escape: the operator is asked, with "No" as the default, so an Enter there keeps
    // the typed name; "No" keeps the dialog and the text.
    typeInto(dialog, QStringLiteral("ТП-12, ул. Новая"));
    testenv::recorder().clear();
    QTest::keyClick(dialog.edit_Feeder, Qt::Key_Escape);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoDefaultNo)
        << "Enter must not drop the typed name";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.edit_Feeder->text(), QStringLiteral("ТП-12, ул. Новая"));

    // Refused names: a box each, nothing written, the dialog and the text stay.
    for (const QString &bad : {QString(), QStringLiteral("   "), QString(FeederNameMaxLength + 1, QChar(u'Ф'))}) {
        SCOPED_TRACE(bad.size());
        testenv::recorder().clear();
        typeInto(dialog, bad);
        QTest::keyClick(dialog.edit_Feeder, Qt::Key_Return);
        ASSERT_EQ(testenv::recorder().records().size(), 1);
        EXPECT_EQ(testenv::recorder().records()[0].messageKind, classlib::MessageKind::Warning);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.edit_Feeder->text(), bad);
        EXPECT_EQ(stored(), QStringLiteral("ТП-12"));
    }
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QString::number(FeederNameMaxLength)));

    // Enter saves, and the dialog closes on the written name.
    testenv::recorder().clear();
    typeInto(dialog, QStringLiteral("ТП-12, ул. Новая"));
    QTest::keyClick(dialog.edit_Feeder, Qt::Key_Return);
    EXPECT_EQ(stored(), QStringLiteral("ТП-12, ул. Новая"));
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // Shown again and closed untouched: no question.
    dialog.show();
    QTest::keyClick(dialog.edit_Feeder, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // A name typed and dropped with "Да" is gone: shown again on the same connection, whose
    // value has not changed, the field holds the name it was shown with, ready for typing.
    dialog.show();
    typeInto(dialog, QStringLiteral("Отброшенное"));
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    dialog.btn_cancel->setFocus(); // as after a click on "Закрыть"
    QTest::keyClick(dialog.btn_cancel, Qt::Key_Escape);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.edit_Feeder->text(), QStringLiteral("ТП-12, ул. Новая"));
    EXPECT_EQ(dialog.focusWidget(), dialog.edit_Feeder);
    EXPECT_EQ(dialog.edit_Feeder->selectedText(), dialog.edit_Feeder->text());
}

// The bindings fill the name when the item's value comes: over the bridge, and on a later
// opening, after the dialog is shown. Every opening has the whole name selected, so that
// typing replaces it.
TEST_F(StationTest, FeederRenameSelectsTheNameFilledAfterItIsShownOnEveryOpening)
{
    T_FeederRename dialog;
    dialog.setDeferredCall(deferredQueue());
    dialog.setOpcName(QStringLiteral("Присоединения\\1"));
    const QString names[] = {QStringLiteral("ТП-12"), QStringLiteral("ТП-12"), QStringLiteral("РП-3 ввод 2")};
    int opening = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(opening++);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.edit_Feeder->setText(name); // the value arrives
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.edit_Feeder->selectedText(), name);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ф"));
        QCoreApplication::sendEvent(dialog.edit_Feeder, &press);
        EXPECT_EQ(dialog.edit_Feeder->text(), QStringLiteral("Ф"));
        testenv::recorder().pushAnswer(classlib::Answer::Yes);
        dialog.reject();
        EXPECT_FALSE(dialog.isVisible());
    }
}

// ---- rename journal ----

TEST_F(StationTest, RenameJournalShowsParsedEntriesAndKeepsThemOnAFailedRead)
{
    TfrmFeedersJournal journal;
    journal.refresh();
    DVclDataSource *source = journal.table()->getDataSource();
    // Log1 and Log3 parse (Log3 has only unknown lines); Log2 is empty; Log4 on do not exist.
    ASSERT_EQ(source->rowCount(), 2);
    EXPECT_EQ(journal.rows()[0]->ID, 7);
    EXPECT_EQ(journal.rows()[0]->NewName, QStringLiteral("ТП-4 Северная промзона, ввод 2 от РП-11"));
    EXPECT_EQ(journal.rows()[2]->ID, -1);
    EXPECT_FALSE(journal.table()->columnIsHidden(3)); // the server type is 1
    // The names are shown whole.
    journal.show();
    QCoreApplication::processEvents();
    QTreeView *tree = journal.table()->widget()->treeView();
    for (int column : {5, 6})
        EXPECT_LE(static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column), tree->columnWidth(column))
            << column;
    alias->Disconnect();
    journal.refresh();
    EXPECT_EQ(source->rowCount(), 2);
}

// ---- connections list ----

TEST_F(StationTest, ConnectionsListRowsLiveNamesAndNoTagsLeftAfterClose)
{
    auto feederTags = [this] {
        int n = 0;
        TzovOpcGroup *group = alias->DefaultOpcGroup();
        for (TzovOpcListTag *list : {group->ListConnectedTag(), group->ListTagToConnect(), group->ListBadTag()}) {
            for (TzovOpcTag *tag : *list)
                n += tag->OpcName().endsWith(QStringLiteral("\\Фидер")) ? tag->ItemTagCount() : 0;
        }
        return n;
    };
    TfrmFeeders list;
    list.FormShow();
    advance(200);
    ASSERT_EQ(list.rowCount(), 3); // 0, abc and 12a give no row; 08 gives ID 8
    DVclDataSource *source = list.table()->getDataSource();
    ASSERT_EQ(source->rowCount(), 3);
    std::vector<TConnData *> rows;
    for (int i = 0; i < source->rowCount(); ++i)
        rows.push_back(dynamic_cast<TConnData *>(source->recordAt(i)));
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->ID < b->ID; });
    EXPECT_EQ(rows[1]->ID, 7);
    EXPECT_EQ(rows[1]->Voltage, QStringLiteral("6 кВ"));
    EXPECT_EQ(rows[1]->Substation, QStringLiteral("ПС Северная"));
    EXPECT_EQ(rows[1]->Connection, QStringLiteral("Ф-7 2 СШ"));
    EXPECT_EQ(rows[1]->Feeder, QStringLiteral("ТП-4"));
    // A name with a leading zero: its own items are read and subscribed.
    EXPECT_EQ(rows[2]->ID, 8);
    EXPECT_EQ(rows[2]->Substation, QStringLiteral("ПС Южная"));
    EXPECT_EQ(rows[2]->Connection, QStringLiteral("Ф-8 1 СШ"));
    EXPECT_EQ(rows[2]->Feeder, QStringLiteral("ТП-8"));
    EXPECT_EQ(feederTags(), 3);

    list.timerTick();
    EXPECT_FALSE(list.dirty());
    device->setValue(QStringLiteral("Присоединения\\7"), classlib::Variant::fromString(QStringLiteral("ТП-9")));
    advance(200);
    EXPECT_TRUE(list.dirty());
    EXPECT_EQ(rows[1]->Feeder, QStringLiteral("ТП-9"));
    list.timerTick();
    EXPECT_FALSE(list.dirty());

    for (int round = 0; round < 3; ++round) {
        list.FormClose();
        EXPECT_EQ(source->rowCount(), 0);
        EXPECT_EQ(feederTags(), 0);
        list.FormShow();
        EXPECT_EQ(feederTags(), 3);
    }
}

// The list's column set-up holds once the rows are there: widths 80 and 250, "Подстанция"
// only on a server of type 1. The window stays above the control form that owns it, and its
// button shows its whole caption.
TEST_F(StationTest, ConnectionsListKeepsItsColumnSetUpAndStaysAboveTheControlForm)
{
    QWidget controlForm;
    auto *panel = new QWidget(&controlForm);
    controlForm.show();
    TfrmFeeders list(panel);
    list.show();
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        device->setValue(QStringLiteral("Тип"), classlib::Variant::fromInt(type));
        list.FormClose();
        list.FormShow();
        advance(200);
        list.timerTick();
        EXPECT_EQ(list.table()->columnIsHidden(1), type != 1);
        EXPECT_EQ(list.table()->columnWidth(0), 80);
        EXPECT_EQ(list.table()->columnWidth(2), 250);
        // Every shown column fits its caption and its texts (no "…").
        const QFontMetrics cells = list.table()->widget()->treeView()->fontMetrics();
        const QHeaderView *header = list.table()->widget()->treeView()->header();
        const QHash<int, QStringList> texts = {
            {1, {"Подстанция", "ПС Северная"}}, {2, {"Присоединение", "Ф-1 1 СШ"}}, {4, {"Напряжение", "10 кВ"}}};
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (list.table()->columnIsHidden(it.key()))
                continue;
            EXPECT_GE(list.table()->columnWidth(it.key()), header->sectionSizeHint(it.key())) << it.key();
            for (const QString &t : it.value())
                EXPECT_GT(list.table()->columnWidth(it.key()), cells.horizontalAdvance(t)) << t.toStdString();
        }
    }
    ASSERT_TRUE(list.windowHandle());
    EXPECT_EQ(list.windowHandle()->transientParent(), controlForm.windowHandle());
    // Only a dialog-type window gets its transient parent through to the window manager.
    EXPECT_EQ(list.windowType(), Qt::Dialog);
    EXPECT_TRUE(list.windowFlags() & Qt::WindowMaximizeButtonHint);
    for (QPushButton *button : {list.btnFeederRename, list.Button1})
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
}

TEST_F(StationTest, ConnectionsListRenameOpensTheDialogForTheRow)
{
    TfrmFeeders list;
    list.FormShow();
    QList<QString> opened;
    QList<QWidget *> owners;
    list.runModal = [&](QDialog *d) {
        owners.append(d->parentWidget());
        if (auto *r = qobject_cast<T_FeederRename *>(d))
            opened.append(r->opcName());
    };
    list.btnFeederRenameClick(); // no current row
    list.zovTableView1CustomMenuItemClick(list.table()->getDataSource()->recordAt(0), 34);
    EXPECT_TRUE(opened.isEmpty());
    iRecordBase *row = list.table()->getDataSource()->recordAt(0);
    list.zovTableView1CustomMenuItemClick(row, 33);
    bool process = true;
    list.zovTableView1ItemDoubleClick(row, process);
    EXPECT_FALSE(process);
    const QString expected = QStringLiteral("Присоединения\\") + QString::number(dynamic_cast<TConnData *>(row)->ID);
    EXPECT_EQ(opened, QList<QString>({expected, expected}));
    // The list that opened the dialog owns it, and gets the keyboard back when it closes.
    EXPECT_EQ(owners, QList<QWidget *>({&list, &list}));
    // The dialog of a connection named with a leading zero writes that connection's item.
    opened.clear();
    for (int i = 0; i < list.table()->getDataSource()->rowCount(); ++i) {
        iRecordBase *r = list.table()->getDataSource()->recordAt(i);
        if (dynamic_cast<TConnData *>(r)->ID == 8)
            list.zovTableView1CustomMenuItemClick(r, 33);
    }
    EXPECT_EQ(opened, QList<QString>({QStringLiteral("Присоединения\\08")}));
}

// The context menu names its connection by the connection's item: rows made again while it is
// open (the window closed and shown) still give that connection's dialog; a connection gone
// from the list gives a message and no dialog.
TEST_F(StationTest, ConnectionsListMenuFindsItsConnectionAgainByItsItem)
{
    TfrmFeeders list;
    list.FormShow();
    QList<QString> opened;
    list.runModal = [&](QDialog *d) {
        if (auto *r = qobject_cast<T_FeederRename *>(d))
            opened.append(r->opcName());
    };
    auto chooseRename = [](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->text() == QStringLiteral("Редактировать название Фидера...")) {
                a->trigger();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            }
        }
    };
    const int last = list.table()->getDataSource()->rowCount() - 1;
    auto *row = dynamic_cast<TConnData *>(list.table()->getDataSource()->recordAt(last));
    ASSERT_TRUE(row);
    const QString expected = QStringLiteral("Присоединения\\") + row->ItemName;
    std::unique_ptr<QMenu> menu(list.table()->widget()->buildContextMenu(row, 0));
    list.FormClose();
    list.FormShow();
    chooseRename(menu.get());
    EXPECT_EQ(opened, QList<QString>{expected});

    opened.clear();
    menu.reset(list.table()->widget()->buildContextMenu(list.table()->getDataSource()->recordAt(0), 0));
    list.FormClose();
    testenv::recorder().clear();
    chooseRename(menu.get());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(testenv::recorder().records().size(), 1);
}
