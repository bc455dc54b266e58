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
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

// The demo's alias names "Zov.Model.1", which the registry holds for every test of the
// process; the copy's alias is pointed at a server of the test's own.
const QString kProgId = QStringLiteral("Test.PinnedDemo.1");
// Small enough to keep the control images a few tens of KB, large enough for every label.
const QSize kPictureSize(800, 450);
// A pixel differs when one channel moves more than this (anti-aliasing of the same shapes
// moves less) and its colour is outside the range of the colours within a pixel of it in the
// other image, both ways: the same shapes drawn a fraction of a pixel off, as another
// machine's font hinting and anti-aliasing draw them, blend the same colours at their edges,
// and what is left of such noise lies scattered. A changed value, quality mark or colour
// brings colours the other image has nowhere near, close together: a picture differs when
// some square of kRegion pixels holds more differing pixels than kDifferingPerRegionAllowed.
// One digit of a value changes 6 within a square, a bad-quality mark 33, a caption's colour
// 31; the same text a fraction of a pixel off, at most 1.
constexpr int kChannelTolerance = 24;
constexpr int kRegion = 8;
constexpr int kDifferingPerRegionAllowed = 2;
// The operator's facts (texts: values, names, captions; elements bound to items: states) are
// compared tightly within their own boxes: at this size one changed glyph moves a few pixels
// only, most of them within the range rule above ("12" and "11", "Q3" and "Q8" share most of
// their edges), so there a pixel differs by its own colour alone, by more than
// kFactChannelTolerance in a channel, and a fact differs when its box holds more than
// kDifferingPerFactAllowed such pixels. The facts are drawn with the fonts and libraries that
// the install script pins, the same on every machine it sets up; text a fraction of a pixel
// off fails there, and a library upgrade that moves text means new control images.
constexpr int kDifferingPerFactAllowed = 1;
constexpr int kFactChannelTolerance = 8;
// A fact's box is widened by this many pixels, for the anti-aliased edges of its glyphs.
constexpr int kFactMargin = 1;

QString controlImagePath(const QString &name)
{
    return QStringLiteral(ULV_TEST_DATA "/pinned/") + name + QStringLiteral(".png");
}

// Where the operator's facts are drawn in a picture, in its pixels.
struct Fact {
    QString name; // the element's id, or its text
    QRect box;
};

struct Comparison {
    int differing = 0;
    int densest = 0;   // the most differing pixels in one square of kRegion pixels
    QImage difference; // differing pixels red over a faded copy of the control image
    // The fact with the most differing pixels in its box, and their count.
    QString worstFact;
    int worstFactDiffering = 0;
};

// The most set cells in one square of `side` cells of a width x height mask.
int densestSquare(const std::vector<char> &mask, int width, int height, int side)
{
    // Sums over the rectangles from the origin, one row and column wider than the mask.
    std::vector<int> sum(size_t(width + 1) * size_t(height + 1), 0);
    auto at = [&](int x, int y) -> int & { return sum[size_t(y) * size_t(width + 1) + size_t(x)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            at(x + 1, y + 1) = mask[size_t(y) * size_t(width) + size_t(x)] + at(x, y + 1) + at(x + 1, y) - at(x, y);
    int most = 0;
    for (int y = 0; y + side <= height; ++y)
        for (int x = 0; x + side <= width; ++x)
            most = std::max(most, at(x + side, y + side) - at(x, y + side) - at(x + side, y) + at(x, y));
    return most;
}

bool near(QRgb a, QRgb b, int tolerance = kChannelTolerance)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))}) <= tolerance;
}

// Whether the colour lies, channel by channel, within the tolerance of the range of colours
// within a pixel of (x, y) in the image: an edge drawn a fraction of a pixel off blends the
// same two colours in another proportion.
bool nearby(QRgb colour, const QImage &image, int x, int y)
{
    int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
    for (int j = std::max(0, y - 1); j <= std::min(image.height() - 1, y + 1); ++j) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(j));
        for (int i = std::max(0, x - 1); i <= std::min(image.width() - 1, x + 1); ++i) {
            const int channels[4] = {qRed(line[i]), qGreen(line[i]), qBlue(line[i]), qAlpha(line[i])};
            for (int k = 0; k < 4; ++k) {
                low[k] = std::min(low[k], channels[k]);
                high[k] = std::max(high[k], channels[k]);
            }
        }
    }
    const int channels[4] = {qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour)};
    for (int k = 0; k < 4; ++k)
        if (channels[k] < low[k] - kChannelTolerance || channels[k] > high[k] + kChannelTolerance)
            return false;
    return true;
}

Comparison compareImages(const QImage &actualIn, const QImage &expectedIn, const std::vector<Fact> &facts = {})
{
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    Comparison c;
    if (actual.size() != expected.size()) {
        c.differing = c.densest = actual.width() * actual.height();
        return c;
    }
    c.difference = QImage(actual.size(), QImage::Format_ARGB32);
    std::vector<char> differs(size_t(actual.width()) * size_t(actual.height()), 0);
    // Within the facts' boxes a pixel differs by its own colour alone.
    std::vector<char> moved(differs.size(), 0);
    for (int y = 0; y < actual.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        auto *d = reinterpret_cast<QRgb *>(c.difference.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            moved[size_t(y) * size_t(actual.width()) + size_t(x)] = !near(a[x], e[x], kFactChannelTolerance);
            if (!near(a[x], e[x]) && (!nearby(a[x], expected, x, y) || !nearby(e[x], actual, x, y))) {
                ++c.differing;
                differs[size_t(y) * size_t(actual.width()) + size_t(x)] = 1;
                d[x] = qRgb(255, 0, 0);
            } else {
                const int grey = 192 + qGray(e[x]) / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    c.densest = densestSquare(differs, actual.width(), actual.height(), kRegion);
    for (const Fact &f : facts) {
        const QRect box = f.box.adjusted(-kFactMargin, -kFactMargin, kFactMargin, kFactMargin) & actual.rect();
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                count += moved[size_t(y) * size_t(actual.width()) + size_t(x)];
        if (count > c.worstFactDiffering) {
            c.worstFactDiffering = count;
            c.worstFact = f.name;
        }
    }
    return c;
}

bool samePicture(const Comparison &c)
{
    return c.densest <= kDifferingPerRegionAllowed && c.worstFactDiffering <= kDifferingPerFactAllowed;
}

QString describe(const Comparison &c)
{
    return QStringLiteral("%1 pixels differ, %2 within %3 x %3 pixels (at most %4 may), %5 in the box of \"%6\" "
                          "(at most %7 may in a fact's box)")
        .arg(c.differing)
        .arg(c.densest)
        .arg(kRegion)
        .arg(kDifferingPerRegionAllowed)
        .arg(c.worstFactDiffering)
        .arg(c.worstFact)
        .arg(kDifferingPerFactAllowed);
}

// Empty when the picture matches its control image (or was written again on purpose);
// otherwise what differs and where the actual and difference images went.
QString checkPinned(const QString &name, const QImage &actual, const std::vector<Fact> &facts)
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
    const Comparison c = compareImages(actual, expected, facts);
    if (samePicture(c))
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
    return QStringLiteral("%1: %2 (size %3x%4, control %5x%6); actual image %7, difference %8")
        .arg(name, describe(c))
        .arg(actual.width())
        .arg(actual.height())
        .arg(expected.width())
        .arg(expected.height())
        .arg(actualFile, c.difference.isNull() ? QStringLiteral("(sizes differ)") : differenceFile);
}

class PinnedPictures : public WorkModeOnSimulator {
protected:
    void SetUp() override { startDemo(); }

    // Work mode on a copy of the demo, which `adjustCopy` may change first.
    void startDemo(const std::function<void(const QString &dir)> &adjustCopy = {})
    {
        const QString dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        m_dir = dir;
        if (adjustCopy)
            adjustCopy(dir);
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        pump(3);
    }

    // Switching on the server: breaker Q1 and feeder 1's breaker open, the sectional breaker
    // and feeder 1's earthing switch close; a tap position moves and another goes bad (items
    // no generator overwrites); a protection alarm waits for acknowledgement.
    void changeOnServer(const std::function<void(opcda::SimDevice &)> &more = {})
    {
        using classlib::Variant;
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
        if (more)
            more(*device);
        pump(3);
    }

    // The view of a loaded window's mimic, at the picture size.
    svgengine::SvgView *viewOf(const QString &window)
    {
        for (TFormSvg *w : host->loadedWindows()) {
            if (w->name() != window)
                continue;
            auto *panel = w->findChild<TzovSvgPanel *>();
            svgengine::SvgView *view = panel ? panel->HandleSvgWidget() : nullptr;
            if (view)
                view->resize(kPictureSize);
            return view;
        }
        return nullptr;
    }

    // The mimic of a loaded window as its view draws it at the picture size.
    QImage picture(const QString &window)
    {
        svgengine::SvgView *view = viewOf(window);
        return view ? view->renderFrame().copy() : QImage();
    }

    // Where the window's mimic draws the operator's facts: every text, and every element its
    // binding file binds to an item (by "NameObj"), as boxes in the picture's pixels.
    std::vector<Fact> facts(const QString &window)
    {
        svgengine::SvgView *view = viewOf(window);
        if (!view)
            return {};
        view->renderFrame();
        QSet<QString> bound;
        const QString binding =
            QString::fromUtf8(testenv::readBytes(m_dir + QStringLiteral("/SVG/") + window + QStringLiteral(".xml")));
        static const QRegularExpression nameObj(QStringLiteral("NameObj=\"([^\"]+)\""));
        for (auto m = nameObj.globalMatch(binding); m.hasNext();)
            bound.insert(m.next().captured(1));
        svgengine::SvgDocument &doc = view->document();
        const QTransform toPicture = view->rootToWidget();
        std::vector<Fact> found;
        for (int i = 0; i < doc.elementCount(); ++i) {
            const pugi::xml_node n = doc.elementAt(i);
            const QString id = QString::fromUtf8(n.attribute("id").value());
            const bool text = std::strcmp(n.name(), "text") == 0;
            if (!text && !bound.contains(id))
                continue;
            if (svgengine::SvgDocument::isNonRendered(n))
                continue;
            const QRect box = toPicture.mapRect(doc.boundingBox(n)).toAlignedRect();
            if (box.isEmpty())
                continue;
            found.push_back({text && id.isEmpty() ? QString::fromUtf8(n.child_value()) : id, box});
        }
        return found;
    }

    QString m_dir;
};

// One small change of the demo that the pictures must show: on the server with the pinned
// changes, or in the copy's files before the start.
struct Mutation {
    const char *id;
    const char *name;
    std::function<void(opcda::SimDevice &)> onServer;
    std::function<void(const QString &dir)> inFiles;
};

void PrintTo(const Mutation &m, std::ostream *os)
{
    *os << m.name;
}

class PinnedPicturesMutated : public PinnedPictures, public ::testing::WithParamInterface<Mutation> {
protected:
    void SetUp() override { startDemo(GetParam().inFiles); }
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
    // Two of them within one square: scattered, still the same picture; a third close by
    // makes a change.
    EXPECT_EQ(c.densest, 2);
    EXPECT_TRUE(samePicture(c));
    actual.setPixel(3, 3, qRgb(255, 255, 255));
    EXPECT_FALSE(samePicture(compareImages(actual, control)));
    // A picture of another size differs everywhere.
    EXPECT_FALSE(samePicture(compareImages(actual.scaled(40, 21), control)));
}

// A value's text as the mimics draw it, at a place.
QImage drawnValue(QPointF offset)
{
    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(qRgb(30, 30, 30));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(255, 215, 94));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9, QFont::Bold));
    p.drawText(QPointF(10, 20) + offset, QStringLiteral("12,4 МВт"));
    return image;
}

// Outside the facts, text a fraction of a pixel off (as another machine's font hinting and
// anti-aliasing may place it) is the same picture. A fact's box is compared exactly: there the
// same shift is a change, as one changed glyph is (see kDifferingPerFactAllowed).
TEST(PinnedPictureComparison, TextAFractionOfAPixelOffIsTheSamePictureOutsideTheFacts)
{
    const QImage control = drawnValue({});
    const std::vector<Fact> asFact{{QStringLiteral("value"), QRect(6, 4, 100, 24)}};
    for (QPointF offset :
         {QPointF(1, 1), QPointF(0.5, 0), QPointF(0, 0.5), QPointF(-0.3, 0.7), QPointF(0.25, 0), QPointF(0.1, 0.1)}) {
        SCOPED_TRACE(QStringLiteral("offset %1,%2").arg(offset.x()).arg(offset.y()).toStdString());
        EXPECT_TRUE(samePicture(compareImages(drawnValue(offset), control)));
        EXPECT_FALSE(samePicture(compareImages(drawnValue(offset), control, asFact)));
    }
    EXPECT_TRUE(samePicture(compareImages(drawnValue({}), control, asFact)));
}

TEST_F(PinnedPictures, DemoMimicsAfterServerChanges)
{
    changeOnServer();
    if (HasFatalFailure())
        return;
    for (const QString &window : {QStringLiteral("Main"), QStringLiteral("Feeder1")}) {
        SCOPED_TRACE(window.toStdString());
        const QImage image = picture(window);
        ASSERT_FALSE(image.isNull()) << "no mimic in window " << window.toStdString();
        ASSERT_EQ(image.size(), kPictureSize);
        const std::vector<Fact> shown = facts(window);
        EXPECT_GT(shown.size(), 20u) << "the facts of the mimic were not found";
        const QString problem = checkPinned(window, image, shown);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

// The main window's picture with one small change more is not its control image.
TEST_P(PinnedPicturesMutated, DifferFromTheControlImage)
{
    // Changed together with the pinned changes, so that the generators' values match.
    changeOnServer(GetParam().onServer);
    if (HasFatalFailure())
        return;
    const QImage image = picture(QStringLiteral("Main"));
    ASSERT_EQ(image.size(), kPictureSize);
    const QImage control(controlImagePath(QStringLiteral("Main")));
    ASSERT_FALSE(control.isNull());
    const Comparison c = compareImages(image, control, facts(QStringLiteral("Main")));
    EXPECT_FALSE(samePicture(c)) << GetParam().name << ": " << describe(c).toStdString();
}

// A change of one text in a file of the copy: the main window's drawing or its bindings.
std::function<void(const QString &)> textIn(const char *file, const char *from, const char *to)
{
    return [file = QString::fromUtf8(file), from = QByteArray(from), to = QByteArray(to)](const QString &dir) {
        const QString svg = dir + u'/' + file;
        QByteArray text = testenv::readBytes(svg);
        ASSERT_TRUE(text.contains(from)) << from.constData();
        text.replace(from, to);
        testenv::writeBytes(svg, text);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Demo, PinnedPicturesMutated,
    ::testing::Values(
        // T1's tap position reads 13 in place of 12.
        Mutation{"Value",
                 "a live value",
                 [](opcda::SimDevice &d) {
                     ASSERT_EQ(d.setValue(QStringLiteral("Северная\\T1\\РПН"), classlib::Variant::fromInt(13)),
                               opcda::S_OK);
                 },
                 {}},
        // T1's tap position goes bad: its value gives way to the bad-quality mark.
        Mutation{"Quality",
                 "a bad quality",
                 [](opcda::SimDevice &d) {
                     ASSERT_EQ(d.setQuality(QStringLiteral("Северная\\T1\\РПН"), 0x00), opcda::S_OK);
                 },
                 {}},
        // One glyph of a live value: T1's tap position reads 11 in place of 12.
        Mutation{"Glyph",
                 "a live value's last digit",
                 [](opcda::SimDevice &d) {
                     ASSERT_EQ(d.setValue(QStringLiteral("Северная\\T1\\РПН"), classlib::Variant::fromInt(11)),
                               opcda::S_OK);
                 },
                 {}},
        // One glyph of a line's name, of a breaker's name, a punctuation mark.
        Mutation{"LineName", "a line's name", {}, textIn("SVG/Main.svg", ">ВЛ 110 кВ Л-1<", ">ВЛ 110 кВ Л-4<")},
        // The breaker's label is the caption its binding sets.
        Mutation{"BreakerName",
                 "a breaker's name",
                 {},
                 textIn("SVG/Main.xml", "Name=\"TextCaption\" Value=\"Q3\"", "Name=\"TextCaption\" Value=\"Q8\"")},
        Mutation{"Punctuation", "a colon", {}, textIn("SVG/Main.svg", ">Обозначения:<", ">Обозначения;<")},
        // The summary alarm's caption in another colour.
        Mutation{"Colour",
                 "a colour",
                 {},
                 [](const QString &dir) {
                     const QString svg = dir + QStringLiteral("/SVG/Main.svg");
                     QByteArray text = testenv::readBytes(svg);
                     const QByteArray from = "fill:#d8d8d8;text-anchor:end\">Сводная тревога";
                     ASSERT_TRUE(text.contains(from));
                     text.replace(from, "fill:#22c94a;text-anchor:end\">Сводная тревога");
                     testenv::writeBytes(svg, text);
                 }}),
    [](const ::testing::TestParamInfo<Mutation> &info) { return std::string(info.param.id); });
