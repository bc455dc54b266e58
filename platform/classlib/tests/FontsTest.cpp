// The forms' face: the metric-compatible Tahoma that the install script provides is the one
// Qt draws "Tahoma" in.

#include "platform/classlib/Fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

TEST(Fonts, TahomaIsTheInstalledMetricCompatibleFace)
{
    ASSERT_TRUE(classlib::tahomaIsMetricCompatible()) << "package fonts-wine (scripts/install-deps.sh)";
    const QFont font = classlib::tahomaFont(11);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(info.exactMatch());
    EXPECT_EQ(info.pixelSize(), 11);
    // Tahoma's digits are all as wide as each other: a time keeps its width whatever it reads.
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("13.12.26  21:27:26:111")),
              metrics.horizontalAdvance(QStringLiteral("88.88.88  88:88:88:888")));
}
