#pragma once
// Direction of an SVG element's linear motion, numbered and named as binding files and the
// engine know it.

#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <array>

enum TzovSvgAnimationDirection : quint8 { dRight = 0, dLeft = 1, dDown = 2, dUp = 3 };

inline constexpr std::array<const char *, 4> zovSvgAnimationDirectionNames = {"dRight", "dLeft", "dDown", "dUp"};

inline QString svgAnimationDirectionName(TzovSvgAnimationDirection aDirection)
{
    return aDirection < zovSvgAnimationDirectionNames.size()
               ? QString::fromLatin1(zovSvgAnimationDirectionNames[aDirection])
               : QString();
}

// Exact spelling; false for any other text.
inline bool svgAnimationDirectionFromName(const QString &aName, TzovSvgAnimationDirection &aDirection)
{
    for (size_t i = 0; i < zovSvgAnimationDirectionNames.size(); ++i) {
        if (aName == QLatin1StringView(zovSvgAnimationDirectionNames[i])) {
            aDirection = TzovSvgAnimationDirection(i);
            return true;
        }
    }
    return false;
}
