// The periods offered for the archive the demo project gets: the view's settings dialog and
// the archive window's period box, both read from a real seeded archive through the
// project's storage, driven through their own widgets.
#include "JournalsFixture.h"

#include "examples/archive-seed/Seed.h"
#include "journals/ArchForm.h"
#include "journals/ArchiveView.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace journalstest;

namespace {

constexpr qint64 kDay0 = 1'780'012'800'000; // a UTC midnight

// Runs act on the "Настройки" dialog once it is shown modally; a dialog left open by a
// failing act is rejected so that the test cannot hang.
void onSettingsDialog(const std::function<void(QDialog *)> &act)
{
    auto *poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->windowTitle() != QStringLiteral("Настройки"))
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}

QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QCheckBox *showBox(QDialog *dialog, const QString &caption)
{
    for (QCheckBox *b : dialog->findChildren<QCheckBox *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// A window whose modal showing returns at once, as the shell's would once closed.
class ImmediateFormArch : public TFormArch {
public:
    using TFormArch::TFormArch;

protected:
    void runModal() override {}
};

} // namespace

class ArchivePeriods : public ArchiveClockFixture {
protected:
    void SetUp() override
    {
        ArchiveClockFixture::SetUp();
        seed::Options options;
        options.dayStartMs = kDay0;
        options.logRows = 10;
        QString error;
        ASSERT_TRUE(seed::fillDemoDay(*storage->database(), options, &error)) << error.toStdString();
        clock.setNow(archive::fromStoredTime(kDay0 + 12 * 3'600'000, true));
    }
};

TEST_F(ArchivePeriods, SettingsDialogOffersTheArchivesPeriods)
{
    TArchiveView view;
    view.setStorage(storage.get());
    view.setNameViewGroup(QStringLiteral("Все параметры"));
    QStringList offered;
    onSettingsDialog([&](QDialog *dialog) {
        const QList<QComboBox *> boxes = dialog->findChildren<QComboBox *>();
        ASSERT_EQ(boxes.size(), 1);
        offered = items(boxes.first());
        boxes.first()->setCurrentIndex(int(offered.indexOf(QStringLiteral("30 минут"))));
        showBox(dialog, QStringLiteral("Периодические аналоговые"))->setChecked(true);
        dialog->accept();
    });
    // As the command of a view placed in a window runs it.
    view.setcmd_ShowSettings(true);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("нет"), QStringLiteral("1 минута"), QStringLiteral("30 минут")}));
    EXPECT_EQ(view.TypePeriod(), 2);
    EXPECT_EQ(view.Period(), 30);
    EXPECT_TRUE(view.IsActive());
    EXPECT_GT(view.pageTable(TzovArcViewX::pgPeriodic)->rowCount(), 0)
        << "the chosen period reads the half-hour values";
}

TEST_F(ArchivePeriods, EventsWindowOffersPeriodsOnceAnalogsAreChosen)
{
    auto *view = new TArchiveView;
    view->setStorage(storage.get());
    ImmediateFormArch form(nullptr, view);
    form.ShowArchive(QString(), 0, 0);
    form.show(); // laid out first with "нет" alone, as the operator sees it
    EXPECT_EQ(items(form.ComboBoxPeriod), QStringList{QStringLiteral("нет")}) << "events alone have no period";

    int periodBoxes = -1;
    onSettingsDialog([&](QDialog *dialog) {
        // The window's dialog leaves the period to its own box.
        periodBoxes = 0;
        for (QComboBox *b : dialog->findChildren<QComboBox *>())
            periodBoxes += b->isVisibleTo(dialog) ? 1 : 0;
        showBox(dialog, QStringLiteral("Периодические аналоговые"))->setChecked(true);
        dialog->accept();
    });
    form.Options->click();
    EXPECT_EQ(periodBoxes, 0);
    EXPECT_TRUE(view->IsShowPeriodicAnalogs());
    EXPECT_EQ(items(form.ComboBoxPeriod), (QStringList{QStringLiteral("1 минута"), QStringLiteral("30 минут"),
                                                       QStringLiteral("------------"), QStringLiteral("1 час")}));

    form.ComboBoxPeriod->setCurrentIndex(1);
    Q_EMIT form.ComboBoxPeriod->activated(1);
    EXPECT_EQ(view->TypePeriod(), 2);
    EXPECT_EQ(view->Period(), 30);
    form.Reload->click();
    EXPECT_EQ(form.ComboBoxPeriod->currentText(), QStringLiteral("30 минут")) << "the refilled box keeps the choice";
    QApplication::processEvents();
    EXPECT_GE(form.ComboBoxPeriod->width(),
              form.ComboBoxPeriod->fontMetrics().horizontalAdvance(QStringLiteral("30 минут")) + 20)
        << "the box widens to show the periods it offers whole";
    EXPECT_GT(view->pageTable(TzovArcViewX::pgPeriodic)->rowCount(), 0);
}
