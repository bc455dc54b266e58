/*
 * Casts the running application object to ApplicationFace; its title captions messages, and the
 * application's name stands in when there is no face or its title is empty.
 */
#include "ApplicationFace.h"

#include <QCoreApplication>

namespace classlib {

ApplicationFace *applicationFace()
{
    return dynamic_cast<ApplicationFace *>(QCoreApplication::instance());
}

QString applicationTitle()
{
    const ApplicationFace *face = applicationFace();
    const QString title = face ? face->title() : QString();
    return !title.isEmpty() ? title : QCoreApplication::applicationName();
}

} // namespace classlib
