#pragma once
// Component trees to and from the text form. Reading creates the classes a file names
// through the class registry, sets the properties the classes publish, keeps every other
// property line, fixes component references once the whole tree is read and then runs
// Loaded(). Writing gives, per object, the published properties that differ from their
// defaults in declaration order (inherited first), with the kept lines back in their place.

#include "TextForm.h"
#include "classlib_export.h"

#include <QByteArray>
#include <QObject>

#include <QtGlobal>

namespace classlib {

// What the pictures of one read tree (one window file) may take once decoded; a file whose
// pictures need more is refused before they are decoded.
inline constexpr qint64 kMaxDecodedBytesPerFile = qint64(256) << 20;

// Reads a tree. With an instance the root's properties and children go into it (its class
// is not checked against the file's); without one a new object of the file's root class
// is made with the given owner. Errors (unknown class, a value that does not fit, broken
// text, pictures past their limits) raise classlib::Exception; the objects this read created
// are freed then.
CLASSLIB_EXPORT QObject *readComponent(const TextFormObject &tree, QObject *instance, QObject *owner = nullptr);
CLASSLIB_EXPORT QObject *readComponentText(const QByteArray &bytes, QObject *instance, QObject *owner = nullptr);
CLASSLIB_EXPORT QObject *readComponentText(const QString &text, QObject *instance, QObject *owner = nullptr);

// Writes a tree: the root and the controls and components it owns.
CLASSLIB_EXPORT TextFormObject writeComponent(QObject *root);
CLASSLIB_EXPORT QByteArray writeComponentText(QObject *root);

} // namespace classlib
