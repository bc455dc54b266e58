/*
 * Checks property access by dotted path such as Font.Color, where each step but the last names a
 * sub-object. Each leaf reports a type kind, a type name and text in the forms' own spelling
 * (True, alNone, [akLeft,akTop], clRed). setPropertyText parses text back into the property's
 * type. It throws Exception for an unknown path or a value that does not fit, and leaves the
 * object unchanged. A registered PropertyBackend answers for the objects it accepts until it is
 * unregistered.
 */
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"

#include <gtest/gtest.h>

using namespace classlib;

// Every row is checked four ways: the path exists, its kind and type name match, and its text
// reads back with ok set. Object-valued paths such as Font and an unset FocusControl read as empty
// text. Colours and cursors read as their names.
TEST(PropertyPath, KindsNamesAndTextByPath)
{
    TForm form;
    auto *label = new TLabel(&form);
    label->setParentControl(&form);
    struct Row {
        QObject *object;
        const char *path;
        int kind;
        const char *typeName;
        const char *text;
    };
    // Margins.Left of 3 and the form's clBtnFace are the values a freshly made control is expected
    // to carry.
    const Row rows[] = {
        {label, "Left", tkInteger, "Integer", "0"},
        {label, "Caption", tkUString, "string", ""},
        {label, "Visible", tkEnumeration, "Boolean", "True"},
        {label, "Align", tkEnumeration, "TAlign", "alNone"},
        {label, "Anchors", tkSet, "TAnchors", "[akLeft,akTop]"},
        {label, "Font", tkClass, "TFont", ""},
        {label, "Font.Color", tkInteger, "TColor", "clWindowText"},
        {label, "Font.Style", tkSet, "TFontStyles", "[]"},
        {label, "Cursor", tkInteger, "TCursor", "crDefault"},
        {label, "Margins.Left", tkInteger, "Integer", "3"},
        {label, "FocusControl", tkClass, "TControl", ""},
        {&form, "Color", tkInteger, "TColor", "clBtnFace"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        const QString path = QString::fromLatin1(r.path);
        EXPECT_TRUE(hasProperty(r.object, path));
        EXPECT_EQ(propertyTypeKind(r.object, path), r.kind);
        EXPECT_EQ(propertyTypeName(r.object, path), QString::fromLatin1(r.typeName));
        bool ok = false;
        EXPECT_EQ(propertyText(r.object, path, &ok), QString::fromLatin1(r.text));
        EXPECT_TRUE(ok);
    }
    // typeKindName spells a kind constant by its own identifier.
    EXPECT_EQ(typeKindName(tkUString), QStringLiteral("tkUString"));
}

// Enum text matches names without regard to case, and a plain number picks the enum by position,
// so 2 is alBottom. A $ prefix means hexadecimal, so $10 is 16. A set takes a bare name without
// brackets and reads back without spaces. A colour number that has a name reads back as the name,
// so 255 becomes clRed. String text keeps its blanks.
TEST(PropertyPath, SetFromTextConvertsToTheType)
{
    TPanel panel;
    struct Row {
        const char *path;
        const char *text;
        const char *readBack;
    };
    const Row rows[] = {
        {"Visible", "TRUE", "True"},
        {"Visible", "false", "False"},
        {"Visible", "1", "True"},
        {"Align", "alClient", "alClient"},
        {"Align", "ALTOP", "alTop"},
        {"Align", "2", "alBottom"},
        {"Anchors", "[akRight, akBottom]", "[akRight,akBottom]"},
        {"Anchors", "akLeft", "[akLeft]"},
        {"Anchors", "[]", "[]"},
        {"Color", "clRed", "clRed"},
        {"Color", "$00804020", "$00804020"},
        {"Color", "255", "clRed"},
        {"Font.Style", "[fsBold]", "[fsBold]"},
        {"Cursor", "crHandPoint", "crHandPoint"},
        {"Caption", " text ", " text "},
        {"Width", "$10", "16"},
    };
    // All rows share one panel, so each read-back also shows that the previous row's value was
    // replaced.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " = " + r.text);
        setPropertyText(&panel, QString::fromLatin1(r.path), QString::fromLatin1(r.text));
        EXPECT_EQ(propertyText(&panel, QString::fromLatin1(r.path)), QString::fromLatin1(r.readBack));
    }
}

// Float properties accept either a comma or a point as decimal separator, with no FormatSettings
// passed.
TEST(PropertyPath, FloatsReadEitherDecimalSeparator)
{
    TJvSpinEdit spin;
    setPropertyText(&spin, QStringLiteral("MaxValue"), QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(spin.maxValue(), 2.5);
    setPropertyText(&spin, QStringLiteral("MinValue"), QStringLiteral("-1.25"));
    EXPECT_DOUBLE_EQ(spin.minValue(), -1.25);
    EXPECT_EQ(propertyTypeKind(&spin, QStringLiteral("Value")), tkFloat);
}

// Each bad path (an empty one, a trailing dot, a dot into a string property) is unknown to every
// query, sets ok false and makes setPropertyText throw.
TEST(PropertyPath, UnknownPathsAndObjectPropertiesAreRefused)
{
    TPanel panel;
    const char *unknown[] = {"NoSuch", "Font.NoSuch", "Caption.Length", "", "Font."};
    for (const char *path : unknown) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(hasProperty(&panel, QString::fromLatin1(path)));
        EXPECT_EQ(propertyTypeKind(&panel, QString::fromLatin1(path)), tkUnknown);
        bool ok = true;
        propertyValue(&panel, QString::fromLatin1(path), &ok);
        EXPECT_FALSE(ok);
        EXPECT_THROW(setPropertyText(&panel, QString::fromLatin1(path), QStringLiteral("1")), Exception);
    }
    // A refused set must not leave a dynamic property behind on the panel.
    EXPECT_TRUE(panel.dynamicPropertyNames().isEmpty());
    // A number must never become an object reference.
    TLabel label;
    // The panel's address written as a number is still refused for an object property.
    EXPECT_THROW(setPropertyText(&label, QStringLiteral("FocusControl"), QString::number(quintptr(&panel))), Exception);
    EXPECT_THROW(setPropertyText(&label, QStringLiteral("Font"), QStringLiteral("0")), Exception);
    EXPECT_EQ(label.focusControl(), nullptr);
    // Values that do not fit are errors and change nothing.
    EXPECT_THROW(setPropertyText(&panel, QStringLiteral("Align"), QStringLiteral("alNowhere")), Exception);
    EXPECT_THROW(setPropertyText(&panel, QStringLiteral("Left"), QStringLiteral("x")), Exception);
    EXPECT_THROW(setPropertyText(&panel, QStringLiteral("Anchors"), QStringLiteral("[akUp]")), Exception);
    // Align is still alNone after the refused alNowhere, so a failed set changes nothing.
    EXPECT_EQ(panel.align(), TControl::alNone);
}

// propertyValue gives enums and sets as names, with a set joined by commas and no brackets. An
// object property gives a null value with ok still true. propertyPossibleValues lists names in
// declaration order, False before True for Boolean, and nothing for an integer.
TEST(PropertyPath, ValuesAndPossibleValues)
{
    TPanel panel;
    panel.setAnchors(TControl::akLeft | TControl::akRight);
    bool ok = false;
    EXPECT_EQ(propertyValue(&panel, QStringLiteral("Anchors"), &ok).toString(), QStringLiteral("akLeft,akRight"));
    EXPECT_EQ(propertyValue(&panel, QStringLiteral("Align"), &ok).toString(), QStringLiteral("alNone"));
    EXPECT_TRUE(propertyValue(&panel, QStringLiteral("Font"), &ok).isNull());
    EXPECT_TRUE(ok);
    EXPECT_EQ(propertyPossibleValues(&panel, QStringLiteral("Align")),
              (QStringList{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"}));
    EXPECT_EQ(propertyPossibleValues(&panel, QStringLiteral("Visible")), (QStringList{"False", "True"}));
    EXPECT_EQ(propertyPossibleValues(&panel, QStringLiteral("Font.Style")),
              (QStringList{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}));
    EXPECT_TRUE(propertyPossibleValues(&panel, QStringLiteral("Left")).isEmpty());
}

namespace {
// A back-end for element objects of some panel: answers for objects named "elem:*".
class FakeBackend : public PropertyBackend {
public:
    // The object name alone decides which objects this back-end answers for.
    bool accepts(const QObject *o) const override { return o->objectName().startsWith(QLatin1String("elem:")); }
    // Only "fill" exists here; every other answer below is a fixed value.
    bool hasProperty(QObject *, const QString &path) const override { return path == QLatin1String("fill"); }
    QVariant value(QObject *, const QString &, bool *ok) const override
    {
        *ok = true;
        return QStringLiteral("red");
    }
    QString text(QObject *, const QString &, bool *ok) const override
    {
        *ok = true;
        return QStringLiteral("red");
    }
    // Setting is ignored, since only reading is checked.
    void setText(QObject *, const QString &, const QString &) const override {}
    int typeKind(QObject *, const QString &) const override { return tkInteger; }
    QString typeName(QObject *, const QString &) const override { return QStringLiteral("TColor"); }
    QStringList possibleValues(QObject *, const QString &) const override { return {}; }
};
} // namespace

// While registered, the back-end answers for the element, and the panel still goes through the
// built-in lookup. After unregistering, the element is a plain QObject without "fill".
TEST(PropertyPath, BackendsAnswerForTheirObjects)
{
    auto backend = std::make_shared<FakeBackend>();
    registerPropertyBackend(backend);
    QObject element;
    element.setObjectName(QStringLiteral("elem:1"));
    TPanel panel;
    EXPECT_TRUE(hasProperty(&element, QStringLiteral("fill")));
    EXPECT_EQ(propertyText(&element, QStringLiteral("fill")), QStringLiteral("red"));
    EXPECT_TRUE(hasProperty(&panel, QStringLiteral("Caption")));
    unregisterPropertyBackend(backend);
    EXPECT_FALSE(hasProperty(&element, QStringLiteral("fill")));
}
