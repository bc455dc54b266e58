/*
 * Supplies the SVG engine's callbacks, answering from the process's application object and its
 * default alias. They map an engine view to its panel, turn element ids and OPC names into each
 * other, read and write tags, and ask the user administration for a login. registerOpcSvgCallbacks
 * installs them all on TzovSvg, and unregisterOpcSvgCallbacks clears them. Without an application
 * or alias, they return empty text, 0, -1 or E_FAIL.
 */
#include "opccore/live/zovOpcSvgCallbacks.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/VariantText.h"
#include "platform/opcda/OpcTypes.h"

#include <QStringList>

namespace {

TzovSvgPanel *panelOfView(svgengine::SvgView *aView)
{
    // A null view or a missing panel list gives nullptr.
    TzovSvgListPanels *panels = svgPanelList();
    return panels && aView ? panels->GetPanelOverHandle(aView) : nullptr;
}

// The engine calls in with no owner of its own: these answer for the process's application
// object, nullptr before it is made.
TzovOpcApplication *application()
{
    return gOpcApplication;
}

TzovOpcAlias *defaultAlias()
{
    TzovOpcApplication *app = application();
    return app ? app->DefaultAlias() : nullptr;
}

// The class library's delimited text: an item with a blank, a quotation mark or the
// delimiter is quoted, inner quotation marks doubled.
QString delimitedText(const QStringList &aItems, QChar aDelimiter)
{
    QStringList parts;
    for (const QString &item : aItems) {
        bool quote = item.contains(aDelimiter) || item.contains(QLatin1Char('"'));
        for (const QChar c : item)
            if (c.unicode() <= 0x20)
                quote = true;
        if (quote)
            parts.append(QLatin1Char('"') + QString(item).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                         QLatin1Char('"'));
        else
            parts.append(item);
    }
    return parts.join(aDelimiter);
}

// The text without blanks and line breaks at either end.
QString trimLines(const QString &aText)
{
    qsizetype from = 0;
    qsizetype to = aText.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    while (from < to && blank(aText.at(from)))
        ++from;
    while (to > from && blank(aText.at(to - 1)))
        --to;
    return aText.mid(from, to - from);
}

// A read that failed on an alias without its server says so (CONNECT_E_NOCONNECTION) rather
// than the bare E_FAIL, so that the engine tells the lost connection once, not item by item.
qint32 whyFailed(TzovOpcAlias *aAlias, qint32 aResult)
{
    // Only negative results change, and only while the alias reports no connection.
    if (aResult < 0 && !aAlias->Connected())
        return qint32(opcda::CONNECT_E_NOCONNECTION);
    return aResult;
}

classlib::Variant readTag(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult)
{
    classlib::Variant value;
    // The out values are zeroed first, so a failed read leaves quality 0 and stamp 0.
    aQuality = 0;
    aDateTime = 0;
    TzovOpcAlias *alias = defaultAlias();
    if (!alias) {
        aResult = qint32(opcda::E_FAIL);
        return value;
    }
    classlib::TDateTime stamp = 0;
    aResult = qint32(alias->ReadFromTag(aTag, value, aQuality, stamp));
    aDateTime = stamp;
    aResult = whyFailed(alias, aResult);
    return value;
}

// Works like readTag but reads through ReadFromDevice and returns the value as text.
QString readDeviceStr(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult)
{
    classlib::Variant value;
    aQuality = 0;
    aDateTime = 0;
    TzovOpcAlias *alias = defaultAlias();
    if (!alias) {
        aResult = qint32(opcda::E_FAIL);
        return QStringLiteral("");
    }
    classlib::TDateTime stamp = 0;
    aResult = qint32(alias->ReadFromDevice(aTag, value, aQuality, stamp));
    aDateTime = stamp;
    aResult = whyFailed(alias, aResult);
    return classlib::varToStr(value) + QStringLiteral("");
}

} // namespace

// Example: names ["A", "B"] give "A\r\nB"; the last line break is trimmed.
QString ObtainFullOpcName(svgengine::SvgView *aHandleSvgWidget, const QString &aNodeId)
{
    TzovSvgPanel *panel = panelOfView(aHandleSvgWidget);
    TzovOpcApplication *app = application();
    if (!panel || !app)
        return QString();
    QStringList names;
    app->GetFullOpcNamesOverSvgId(panel, aNodeId, names);
    QString text;
    for (const QString &name : std::as_const(names))
        text += name + QStringLiteral("\r\n");
    return trimLines(text) + QStringLiteral(""); // never null once a panel answered
}

// Ids are joined by '/' with the quoting of delimitedText.
QString ObtainSvgNamesByFullOpcName(svgengine::SvgView *aHandleSvgWidget, const QString &aFullOpcName)
{
    TzovSvgPanel *panel = panelOfView(aHandleSvgWidget);
    TzovOpcApplication *app = application();
    if (!panel || !app)
        return QString();
    QStringList ids;
    app->GetSvgIdsOverFullOpcName(panel, aFullOpcName, ids);
    return delimitedText(ids, QLatin1Char('/')) + QStringLiteral("");
}

// aResult keeps the read's own result even when the value reads as 0.
int Svg_ReadFromTagInt(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult)
{
    const classlib::Variant value = readTag(aTag, aQuality, aDateTime, aResult);
    classlib::Variant converted;
    // A value that does not convert reads as 0 rather than failing the engine's call.
    if (value.isEmpty() || !classlib::changeType(value, classlib::VT_I4, converted))
        return 0;
    return int(converted.toInt64());
}

QString Svg_ReadFromTagStr(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult)
{
    return classlib::varToStr(readTag(aTag, aQuality, aDateTime, aResult)) + QStringLiteral("");
}

qint32 Svg_WriteToTagInt(const QString &aTag, int aValue)
{
    TzovOpcAlias *alias = defaultAlias();
    return alias ? qint32(alias->WriteToTag(aTag, classlib::Variant::fromInt(aValue), false, 0))
                 : qint32(opcda::E_FAIL);
}

qint32 Svg_WriteToTagStr(const QString &aTag, const QString &aValue)
{
    TzovOpcAlias *alias = defaultAlias();
    return alias ? qint32(alias->WriteToTag(aTag, classlib::Variant::fromString(aValue), false, 0))
                 : qint32(opcda::E_FAIL);
}

// Both values go in one list write, which returns a single result for the pair.
qint32 Svg_WriteToTagIntWClientID(const QString &aTag, const QString &aClientIdTag, int aValue, int aClientID)
{
    TzovOpcAlias *alias = defaultAlias();
    if (!alias)
        return qint32(opcda::E_FAIL);
    TzovOpcListVQTag batch(true);
    batch.Add(new TzovOpcVQTag(aTag, classlib::Variant::fromInt(aValue), false, 0));
    batch.Add(new TzovOpcVQTag(aClientIdTag, classlib::Variant::fromInt(aClientID), false, 0));
    return qint32(alias->WriteListTag(batch));
}

// A user not yet logged in is shown the logon dialog. The result is the category id, or -1 when
// there is still no login or no administration.
int Svg_LoginUserResult()
{
    TzovOpcApplication *app = application();
    TzovOpcUsersLink *admin = app ? app->Admin() : nullptr;
    if (!admin)
        return -1;
    if (!admin->Logged())
        admin->LogonDlg();
    return admin->Logged() ? admin->CtgID() : -1;
}

// This may show the logon dialog, since it goes through Svg_LoginUserResult.
QString Svg_LoggedUserName()
{
    if (Svg_LoginUserResult() < 0)
        return QStringLiteral("");
    TzovOpcApplication *app = application();
    TzovOpcUsersLink *admin = app ? app->Admin() : nullptr;
    return admin && admin->Logged() ? admin->UserName() + QStringLiteral("") : QStringLiteral("");
}

void registerOpcSvgCallbacks()
{
    TzovSvg::SetFuncObtainFullOpcName(&ObtainFullOpcName);
    TzovSvg::SetFuncGetAssignedSvgNodes(&ObtainSvgNamesByFullOpcName);
    TzovSvg::SetFuncReadFromTagInt(&Svg_ReadFromTagInt);
    TzovSvg::SetFuncReadFromTagStr(&Svg_ReadFromTagStr);
    TzovSvg::SetFuncReadFromDeviceStr(&readDeviceStr);
    TzovSvg::SetFuncWriteToTagInt(&Svg_WriteToTagInt);
    TzovSvg::SetFuncWriteToTagStr(&Svg_WriteToTagStr);
    TzovSvg::SetFuncWriteToTagIntWClientID(&Svg_WriteToTagIntWClientID);
    TzovSvg::SetUserLoginFunc(&Svg_LoginUserResult);
    TzovSvg::SetUserNameFunc(&Svg_LoggedUserName);
}

void unregisterOpcSvgCallbacks()
{
    // Each setter gets an empty function, so none of these callbacks is left installed after the
    // application goes.
    TzovSvg::SetFuncObtainFullOpcName({});
    TzovSvg::SetFuncGetAssignedSvgNodes({});
    TzovSvg::SetFuncReadFromTagInt({});
    TzovSvg::SetFuncReadFromTagStr({});
    TzovSvg::SetFuncReadFromDeviceStr({});
    TzovSvg::SetFuncWriteToTagInt({});
    TzovSvg::SetFuncWriteToTagStr({});
    TzovSvg::SetFuncWriteToTagIntWClientID({});
    TzovSvg::SetUserLoginFunc({});
    TzovSvg::SetUserNameFunc({});
}
