#include "JournalsFixture.h"

#include "journals/ArchiveView.h"
#include "journals/Journals.h"
#include "journals/OperLog.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Controls.h"
#include "shell/ComponentStreaming.h"

#include <QFile>

using namespace journalstest;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class WindowFile : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        RegisterStreamClasses();
        registerJournalClasses();
    }
};

TEST_F(WindowFile, AnOperationalLogAndAnArchiveViewRoundTripByteForByte)
{
    const QByteArray original = readFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindow.txt"));
    ASSERT_FALSE(original.isEmpty());
    std::unique_ptr<QObject> window(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(window);
    auto *log = window->findChild<TzovArcOperLog *>(QStringLiteral("zovArcOperLog1"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->bounds(), (QList<int>{1, 3, 5, 7}));
    EXPECT_EQ(log->ColSeverity()->Intervals()->count(), 2);
    EXPECT_EQ(log->column(0), log->ColKvitDT());
    EXPECT_EQ(log->visibleColumnCount(), 9);
    EXPECT_EQ(log->reader()->SQLFiltr(),
              QStringLiteral("(\"Kvit\"=0) and ((\"Category\" >= 1 and \"Category\" <= 3) or (\"Category\" >= 5 and "
                             "\"Category\" <= 7)) and (\"Disp\" = 'Иванов')"));
    auto *view = window->findChild<TArchiveView *>(QStringLiteral("ArchiveView1"));
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->BeginDate(), 46000.0);
    const QByteArray written = classlib::writeComponentText(window.get());
    EXPECT_EQ(written, original) << written.toStdString();
}

TEST_F(WindowFile, WithoutAnArchiveTheShellReportsTheMissingPackage)
{
    removeAliasFile();
    EXPECT_EQ(LoadComponentFromFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindow.txt"), nullptr), nullptr);
    EXPECT_EQ(
        testenv::recorder().messageTexts(),
        QStringList{QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\"")})
        << testenv::recorder().messageTexts().join(QLatin1Char('|')).toStdString();
}
