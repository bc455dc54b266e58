/*
 * Exposes objects that inherit TzovSvgObj to the class library's property facade. Each path is
 * looked up by its exact name in TzovSvg's property table. Reads and writes go through the
 * element's panel, keyed by the row's property type and the element's node id. Reads turn the
 * engine's text into the facade's types. Writes pass the text straight to the panel and throw on
 * failure, and an element without a panel has no readable values.
 */
#include "components/svgpanel/zovSvgPropertyBackend.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"

namespace {

// These four property types are reported by typeName as Boolean instead of by their table name.
bool isBooleanKind(int kind)
{
    return kind == tpVisible || kind == tpHightLight || kind == tpAnimatePressLeft || kind == tpAnimatePressRight;
}

class SvgObjPropertyBackend final : public classlib::PropertyBackend {
public:
    bool accepts(const QObject *object) const override { return classlib::inheritsClass(object, "TzovSvgObj"); }

    // The answer depends only on the path, because every SVG element offers the same property
    // table.
    bool hasProperty(QObject *, const QString &path) const override
    {
        return TzovSvg::FindSvgPropertyBase(path) != nullptr;
    }

    // value and text share read, and only the final conversion differs; ok tells whether the panel
    // supplied a value.
    QVariant value(QObject *object, const QString &path, bool *ok) const override
    {
        bool done = false;
        const QVariant v = read(object, path, done, false);
        if (ok)
            *ok = done;
        return v;
    }

    QString text(QObject *object, const QString &path, bool *ok) const override
    {
        bool done = false;
        const QVariant v = read(object, path, done, true);
        if (ok)
            *ok = done;
        return v.toString();
    }

    // An unknown name throws from GetSvgPropertyBaseOverFullName first, then a null or panel-less
    // object throws, and last a value the panel rejects throws.
    void setText(QObject *object, const QString &path, const QString &text) const override
    {
        const TzovSvgPropertyBase &row = TzovSvg::GetSvgPropertyBaseOverFullName(path);
        auto *obj = qobject_cast<TzovSvgObj *>(object);
        TzovSvgPanel *panel = obj ? obj->Panel() : nullptr;
        if (!panel)
            throw classlib::Exception(
                QStringLiteral("SVG element %1 has no panel").arg(obj ? obj->NodeId() : QString()));
        if (!panel->SetSvgProperty(row.typeProperty, obj->NodeId(), text, false))
            throw classlib::Exception(QStringLiteral("Недопустимое значение свойства"));
    }

    int typeKind(QObject *, const QString &path) const override
    {
        const TzovSvgPropertyBase *row = TzovSvg::FindSvgPropertyBase(path);
        return row ? int(row->typeKind) : classlib::tkUnknown;
    }

    QString typeName(QObject *, const QString &path) const override
    {
        const TzovSvgPropertyBase *row = TzovSvg::FindSvgPropertyBase(path);
        if (!row)
            return {};
        // Colour types are checked before the boolean ones, so the four colour properties always
        // read as TColor.
        if (TzovSvg::IsQtColorTypeProperty(row->typeProperty))
            return QStringLiteral("TColor");
        if (isBooleanKind(row->typeProperty))
            return QStringLiteral("Boolean");
        return svgTypePropertyName(row->typeProperty);
    }

    QStringList possibleValues(QObject *object, const QString &path) const override
    {
        const TzovSvgPropertyBase *row = TzovSvg::FindSvgPropertyBase(path);
        auto *obj = qobject_cast<TzovSvgObj *>(object);
        if (!row || !obj || !obj->Panel())
            return {};
        // The panel gives the choices as one newline-separated string, and empty lines are
        // dropped.
        return obj->Panel()
            ->GetListValues(row->typeProperty, obj->NodeId())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Values in the facade's terms: colours as class library colours, cursors as class
    // library cursors, floats as numbers, the rest as the engine's text.
    static QVariant read(QObject *object, const QString &path, bool &ok, bool asText)
    {
        ok = false;
        const TzovSvgPropertyBase *row = TzovSvg::FindSvgPropertyBase(path);
        auto *obj = qobject_cast<TzovSvgObj *>(object);
        if (!row || !obj || !obj->Panel())
            return {};
        const QString text = obj->Panel()->GetSvgProperty(row->typeProperty, obj->NodeId(), ok);
        if (!ok)
            return {};
        if (TzovSvg::IsQtColorTypeProperty(row->typeProperty)) {
            bool number = false;
            const qint64 engine = text.toLongLong(&number);
            // A colour that is not a number comes back as this marker text, with ok still true.
            if (!number)
                return QStringLiteral("???");
            const TColor color = TzovSvg::QColorToColor(quint32(engine));
            return asText ? QVariant(classlib::colorToString(color)) : QVariant(int(color));
        }
        if (row->typeProperty == tpCursor) {
            const int cursor = TzovSvg::QtCursorToCursor(text.toInt());
            return asText ? QVariant(svgCursorToString(cursor)) : QVariant(cursor);
        }
        // Only value() turns floats into doubles. When the text does not parse, it falls through
        // and the raw text is returned.
        if (!asText && row->typeKind == classlib::tkFloat) {
            double number = 0;
            if (svgengine::value::parseNumber(text, &number))
                return number;
        }
        return text;
    }
};

} // namespace

std::shared_ptr<classlib::PropertyBackend> makeSvgObjPropertyBackend()
{
    // Each call makes a new back-end, and no state is shared between instances.
    return std::make_shared<SvgObjPropertyBackend>();
}
