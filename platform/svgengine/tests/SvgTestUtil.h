/*
 * Resolves fixture paths under the test data directory, reads whole files, and counts the pixels
 * that differ between two images. Tests load their fixtures with the first two and compare
 * rendered images with the third.
 */
#pragma once
// Shared helpers of the engine's tests: fixtures and image comparison.

#include "platform/svgengine/SvgRenderer.h"

#include <QFile>
#include <QImage>
#include <QString>

namespace svgtest {

inline QString fixture(const QString &name)
{
    // The macro must expand to a string literal, since it is joined to "/" at compile time.
    return QStringLiteral(ULV_TEST_DATA "/") + name;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels whose channels differ by more than tolerance.
inline int differingPixels(const QImage &a, const QImage &b, int tolerance = 3)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    // Both images go to one 32-bit format so each scan line reads as QRgb values. Premultiplied
    // colour channels shrink with alpha, so faint pixels differ less.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            if (std::abs(qRed(p[c]) - qRed(q[c])) > tolerance || std::abs(qGreen(p[c]) - qGreen(q[c])) > tolerance ||
                std::abs(qBlue(p[c]) - qBlue(q[c])) > tolerance || std::abs(qAlpha(p[c]) - qAlpha(q[c])) > tolerance)
                ++count;
    }
    return count;
}

} // namespace svgtest
