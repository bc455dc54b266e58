#pragma once
// Controls the editor puts on a project window for its own use (the selection frame): they
// belong to no project, so nothing that lists a window's components shows them.

#include <QObject>
#include <QVariant>

namespace classlib {

inline constexpr char kEditorOwnProperty[] = "ulvEditorOwn";

inline void markEditorOwn(QObject *object)
{
    if (object)
        object->setProperty(kEditorOwnProperty, true);
}

inline bool isEditorOwn(const QObject *object)
{
    return object && object->property(kEditorOwnProperty).toBool();
}

} // namespace classlib
