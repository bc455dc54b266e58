/*
 * Gives googletest readable failure output for Qt strings: a QString prints as quoted text and a
 * QStringList as a braced, comma-separated list of quoted items.
 */
#pragma once
// Readable QString values in failure messages.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}
