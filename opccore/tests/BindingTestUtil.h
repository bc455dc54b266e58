#pragma once
// Small helpers shared by the binding-model tests.

#include "platform/classlib/Exception.h"
#include "platform/testing/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

namespace bindingtest {

inline QString fixture(const QString &name)
{
    return QStringLiteral(ULV_TEST_DATA "/binding/") + name;
}

using testenv::readBytes;
using testenv::writeBytes;

// The message of the classlib::Exception that fn raises; empty when it raises none.
inline QString raisedMessage(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const classlib::Exception &e) {
        return e.message();
    }
    return QString();
}

// Golden comparison: on a difference, the first differing line of each side is shown.
inline void expectSameBytes(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i)) {
            ADD_FAILURE() << "line " << i + 1 << " differs\n  actual:   " << a.value(i).toStdString()
                          << "\n  expected: " << e.value(i).toStdString();
            return;
        }
    }
}

} // namespace bindingtest
