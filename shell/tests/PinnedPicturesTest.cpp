// The operator's pictures of the demo's mimics, pinned: Work mode runs on a copy of
// examples/demo against its simulated server on a manual clock, a few values change on the
// server, and each window's mimic as the engine draws it is compared with a checked-in
// control image. The comparison with librsvg moves with librsvg; these images do not, so a
// library upgrade that changes both sides shows here.
//
// A change of picture that is meant: run with ULV_PINNED_PICTURES_UPDATE=1 and the control
// images are written again into the source tree (see docs/work-mode.md). On a mismatch the
// actual image and a difference image are written to build/Testing/pinned-pictures/, and the
// failure names them.

#include "WorkModeFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/Files.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// The demo's alias names "Zov.Model.1", which the registry holds for every test of the
// process; the copy's alias is pointed at a server of the test's own.
const QString kProgId = QStringLiteral("Test.PinnedDemo.1");
// Small enough to keep the control images a few tens of KB, large enough for every label.
const QSize kPictureSize(800, 450);
// A pixel differs when one channel moves more than this (anti-aliasing of the same shapes
// moves less), and a picture differs when more pixels than this do.
constexpr int kChannelTolerance = 40;
constexpr int kDifferingPixelsAllowed = 150;

QString controlImagePath(const QString &name)
{
    return QStringLiteral(ULV_TEST_DATA "/pinned/") + name + QStringLiteral(".png");
}

struct Comparison {
    int differing = 0;
    QImage difference; // differing pixels red over a faded copy of the control image
};

Comparison compareImages(const QImage &actualIn, const QImage &expectedIn)
{
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    Comparison c;
    if (actual.size() != expected.size()) {
        c.differing = actual.width() * actual.height();
        return c;
    }
    c.difference = QImage(actual.size(), QImage::Format_ARGB32);
    for (int y = 0; y < actual.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        auto *d = reinterpret_cast<QRgb *>(c.difference.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                        std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            if (delta > kChannelTolerance) {
                ++c.differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                const int grey = 192 + qGray(e[x]) / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    return c;
}

// Empty when the picture matches its control image (or was written again on purpose);
// otherwise what differs and where the actual and difference images went.
QString checkPinned(const QString &name, const QImage &actual)
{
    const QString control = controlImagePath(name);
    if (qEnvironmentVariableIntValue("ULV_PINNED_PICTURES_UPDATE") == 1) {
        QDir().mkpath(QFileInfo(control).path());
        return actual.save(control, "PNG", 0) ? QString() : QStringLiteral("cannot write ") + control;
    }
    const QImage expected(control);
    if (expected.isNull())
        return QStringLiteral("no control image ") + control +
               QStringLiteral(" (ULV_PINNED_PICTURES_UPDATE=1 makes it)");
    const Comparison c = compareImages(actual, expected);
    if (c.differing <= kDifferingPixelsAllowed)
        return QString();
    // Beside ctest's own output (build/Testing), whichever folder the test runs in.
    const QString out =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Testing/pinned-pictures"));
    QDir().mkpath(out);
    const QString actualFile = out + u'/' + name + QStringLiteral("-actual.png");
    const QString differenceFile = out + u'/' + name + QStringLiteral("-difference.png");
    actual.save(actualFile);
    if (!c.difference.isNull())
        c.difference.save(differenceFile);
    return QStringLiteral("%1: %2 pixels differ (at most %3 may; size %4x%5, control %6x%7); actual image %8, "
                          "difference %9")
        .arg(name)
        .arg(c.differing)
        .arg(kDifferingPixelsAllowed)
        .arg(actual.width())
        .arg(actual.height())
        .arg(expected.width())
        .arg(expected.height())
        .arg(actualFile, c.difference.isNull() ? QStringLiteral("(sizes differ)") : differenceFile);
}

class PinnedPictures : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        const QString dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        pump(3);
    }

    // The mimic of a loaded window as its view draws it at the picture size.
    QImage picture(const QString &window)
    {
        for (TFormSvg *w : host->loadedWindows()) {
            if (w->name() != window)
                continue;
            auto *panel = w->findChild<TzovSvgPanel *>();
            svgengine::SvgView *view = panel ? panel->HandleSvgWidget() : nullptr;
            if (!view)
                return {};
            view->resize(kPictureSize);
            return view->renderFrame().copy();
        }
        return {};
    }
};

} // namespace

TEST(PinnedPictureComparison, CountsOnlyPixelsBeyondTheTolerance)
{
    QImage control(40, 20, QImage::Format_ARGB32);
    control.fill(qRgb(100, 100, 100));
    QImage actual = control;
    // Anti-aliasing noise within the tolerance on every pixel, and three real changes.
    actual.fill(qRgb(100 + kChannelTolerance, 100, 100 - kChannelTolerance));
    actual.setPixel(0, 0, qRgb(255, 255, 255));
    actual.setPixel(39, 19, qRgb(100, 100, 100 + kChannelTolerance + 1));
    actual.setPixel(5, 5, qRgba(100, 100, 100, 0));
    const Comparison c = compareImages(actual, control);
    EXPECT_EQ(c.differing, 3);
    EXPECT_EQ(c.difference.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_NE(c.difference.pixel(1, 0), qRgb(255, 0, 0));
    // A picture of another size differs everywhere.
    EXPECT_EQ(compareImages(actual.scaled(40, 21), control).differing, 40 * 21);
}

TEST_F(PinnedPictures, DemoMimicsAfterServerChanges)
{
    using classlib::Variant;
    // Switching on the server: breaker Q1 and feeder 1's breaker open, the sectional breaker
    // and feeder 1's earthing switch close; a tap position moves and another goes bad (items
    // no generator overwrites); a protection alarm waits for acknowledgement.
    const struct {
        const char *item;
        Variant value;
    } changes[] = {
        {"Северная\\Q1\\Команда", Variant::fromInt(0)},
        {"Северная\\F1\\Q\\Команда", Variant::fromInt(0)},
        {"Северная\\F1\\QSG\\Команда", Variant::fromInt(1)},
        {"Северная\\Q7\\Команда", Variant::fromInt(1)},
        {"Северная\\T1\\РПН", Variant::fromInt(12)},
        {"Тревога_по_элементам_телемеханики\\List\\2", Variant::fromInt(1)},
    };
    for (const auto &c : changes)
        ASSERT_EQ(device->setValue(QString::fromUtf8(c.item), c.value), opcda::S_OK) << c.item;
    ASSERT_EQ(device->setQuality(QStringLiteral("Северная\\T2\\РПН"), 0x00), opcda::S_OK);
    pump(3);

    for (const QString &window : {QStringLiteral("Main"), QStringLiteral("Feeder1")}) {
        SCOPED_TRACE(window.toStdString());
        const QImage image = picture(window);
        ASSERT_FALSE(image.isNull()) << "no mimic in window " << window.toStdString();
        ASSERT_EQ(image.size(), kPictureSize);
        const QString problem = checkPinned(window, image);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}
