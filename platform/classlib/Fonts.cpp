/*
 * Registers the Tahoma faces with Qt's font database at most once, through a function-local
 * static, and hands out the family name and pixel-sized fonts. Each accessor first triggers that
 * registration, so the face is in place before any QFont names it.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "ulv.classlib.fonts", QtWarningMsg)

namespace classlib {

namespace {

const QString kTahoma = QStringLiteral("Tahoma");

bool registerTahoma()
{
    if (QFontDatabase::hasFamily(kTahoma))
        return true;
    // Where Debian's fonts-wine puts the faces.
    static const char *const files[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
    bool any = false;
    for (const char *file : files) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kTahoma))
            any = true;
    }
    if (!any)
        qCInfo(lcFonts) << "no Tahoma face found (package fonts-wine): texts are drawn in a substitute";
    return any;
}

} // namespace

bool tahomaIsMetricCompatible()
{
    // The static initialiser runs registerTahoma on the first call only. Every later call just
    // reads the cached result, even when nothing was found.
    static const bool registered = registerTahoma();
    return registered;
}

QString tahomaFamily()
{
    tahomaIsMetricCompatible();
    return kTahoma;
}

QFont tahomaFont(int pixels)
{
    QFont f(tahomaFamily());
    f.setPixelSize(pixels);
    return f;
}

} // namespace classlib
