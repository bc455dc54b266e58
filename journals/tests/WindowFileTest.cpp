#include "JournalsFixture.h"

#include "journals/ArchiveView.h"
#include "journals/Journals.h"
#include "journals/OperLog.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Services.h"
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

// The importance column names an image list of its window; both are written back as read.
TEST_F(WindowFile, AnImageListAndTheColumnThatNamesItRoundTripByteForByte)
{
    const QByteArray original = readFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindowImages.txt"));
    ASSERT_FALSE(original.isEmpty());
    std::unique_ptr<QObject> window(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(window);
    auto *log = window->findChild<TzovArcOperLog *>(QStringLiteral("zovArcOperLog1"));
    auto *images = window->findChild<TImageList *>(QStringLiteral("SevImages"));
    ASSERT_TRUE(log && images);
    EXPECT_EQ(log->ColSeverity()->Images(), images);
    ASSERT_EQ(images->Count(), 3);
    EXPECT_EQ(images->image(0).toImage().pixelColor(8, 8), QColor(220, 30, 30));
    EXPECT_EQ(images->image(1).toImage().pixelColor(8, 8), QColor(30, 160, 40));
    EXPECT_EQ(log->ColSeverity()->SevIvlBySev(6)->ImageIndex(), 2);
    EXPECT_EQ(log->ColSeverity()->imageOf(6).toImage().pixelColor(8, 8), QColor(30, 60, 220));
    EXPECT_EQ(classlib::writeComponentText(window.get()), original);

    // Images set anew are written and read back.
    QImage grey(8, 8, QImage::Format_ARGB32);
    grey.fill(Qt::gray);
    images->setWidth(8);
    images->setHeight(8);
    images->setImages({grey, grey});
    const QByteArray written = classlib::writeComponentText(window.get());
    std::unique_ptr<QObject> again(classlib::readComponentText(written, nullptr));
    auto *read = again->findChild<TImageList *>(QStringLiteral("SevImages"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Count(), 2);
    EXPECT_EQ(read->Width(), 8);
    EXPECT_EQ(read->image(1).toImage().pixelColor(4, 4), QColor(Qt::gray));
    EXPECT_EQ(again->findChild<TzovArcOperLog *>()->ColSeverity()->Images(), read);

    // Data that holds no picture: no images, a word in the message log, the bytes kept.
    const QByteArray broken("\x89PNG broken");
    read->setBitmap(broken);
    EXPECT_EQ(read->Count(), 0);
    EXPECT_EQ(read->Bitmap(), broken);
    ASSERT_FALSE(classlib::services().messageLog().entries().isEmpty());
    EXPECT_TRUE(classlib::services().messageLog().entries().last().text.contains(QStringLiteral("SevImages")));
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
