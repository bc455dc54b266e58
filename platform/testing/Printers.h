#pragma once
// How GoogleTest prints the Qt values the tests compare. Without these a QString is a
// container of QChar, each shown as raw bytes ("2-byte object <6D-00>"), and a failure
// cannot be read. Every test source gets this header first (a forced include of the shared
// test main), so that all of them print a value alike.

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QLatin1String>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>
#include <QUrl>
#include <QVariant>

#include <ostream>

namespace testenv::printing {

// Quoted, as UTF-8 (Cyrillic reads as it is), with the invisible characters escaped.
inline void quoted(const QByteArray &utf8, std::ostream *os)
{
    static const char hex[] = "0123456789ABCDEF";
    *os << '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            *os << "\\\"";
            break;
        case '\\':
            *os << "\\\\";
            break;
        case '\n':
            *os << "\\n";
            break;
        case '\r':
            *os << "\\r";
            break;
        case '\t':
            *os << "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                *os << "\\x" << hex[c >> 4] << hex[c & 0xF];
            else
                *os << ch;
        }
    }
    *os << '"';
}

// What QDebug says of a value: Qt's own readable form of points, rectangles, variants, times.
template <class T> void debugged(const T &value, std::ostream *os)
{
    QString text;
    QDebug(&text).nospace().noquote() << value;
    *os << text.toStdString();
}

} // namespace testenv::printing

inline void PrintTo(const QString &s, std::ostream *os)
{
    testenv::printing::quoted(s.toUtf8(), os);
}
inline void PrintTo(QStringView s, std::ostream *os)
{
    testenv::printing::quoted(s.toUtf8(), os);
}
inline void PrintTo(QLatin1String s, std::ostream *os)
{
    testenv::printing::quoted(QString(s).toUtf8(), os);
}
inline void PrintTo(QChar c, std::ostream *os)
{
    *os << '\'' << QString(c).toStdString() << "' (U+" << QString::number(c.unicode(), 16).toUpper().toStdString()
        << ')';
}
// Bytes as they are where they are text, escaped where not; "b" marks them apart from a QString.
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << 'b';
    testenv::printing::quoted(b, os);
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << '}';
}
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QPoint &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QPointF &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QSize &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QSizeF &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QRect &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QRectF &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QDate &v, std::ostream *os)
{
    *os << v.toString(Qt::ISODate).toStdString();
}
inline void PrintTo(const QTime &v, std::ostream *os)
{
    *os << v.toString(Qt::ISODateWithMs).toStdString();
}
inline void PrintTo(const QDateTime &v, std::ostream *os)
{
    testenv::printing::debugged(v, os);
}
inline void PrintTo(const QColor &v, std::ostream *os)
{
    *os << v.name(QColor::HexArgb).toStdString();
}
inline void PrintTo(const QUrl &v, std::ostream *os)
{
    testenv::printing::quoted(v.toString().toUtf8(), os);
}
