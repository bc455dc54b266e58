/*
 * Converts rules to and from the private clipboard format, builds the captions of the rule list,
 * maps OPC names to and from the simplified form, checks binding file names and compares SVG
 * values. No function keeps state. On copy, rulesToXml feeds encode; on paste, decode feeds
 * xmlToRules.
 */
#include "designer/zovOpcDesignText.h"

#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/XmlFile.h"

#include <QFileInfo>
#include <QLocale>

namespace {

constexpr char kListOpcObjs[] = "ListOpcObjs";

} // namespace

QString TzovRulesClipboardCodec::mimeType()
{
    return QStringLiteral("application/x-ulvenor-AE43D7F5-F236-43BA-8C82-7DA4EBAF8CDF");
}

QString TzovRulesClipboardCodec::rulesToXml(const QList<TzovOpcRule *> &aRules)
{
    classlib::XmlFile document;
    zovOpcXml::newOpcWidgetDocument(document);
    // A list that does not own the rules: they stay in the host's model.
    TzovOpcListRules rules;
    rules.setDestroyItems(false);
    for (TzovOpcRule *rule : aRules)
        rules.Add(rule);
    // The rules go under a new ListOpcObjs child of the root, the element xmlToRules reads.
    rules.SaveToXML(document.root().append_child(kListOpcObjs));
    return document.toString();
}

bool TzovRulesClipboardCodec::xmlToRules(const QString &aXml, TzovOpcListRules *aTarget, bool aOnlyCheck)
{
    // Empty text returns false without parsing or throwing.
    if (aXml.isEmpty())
        return false;
    classlib::XmlFile document;
    QString error;
    if (!document.loadFromString(aXml, &error))
        throw classlib::Exception(error);
    const pugi::xml_node list = document.root().child(kListOpcObjs);
    // A well-formed document without the element gives false.
    if (!list)
        return false;
    // Read into a list of our own first, so a broken rule leaves the target as it was.
    TzovOpcListRules read;
    read.LoadFromXML(list, false);
    const bool any = read.Count() > 0;
    if (!aOnlyCheck && aTarget) {
        // Ownership passes to aTarget: with destroying off, Clear leaves the rules alive. When
        // only checking or without a target, the rules are freed with read.
        read.setDestroyItems(false);
        for (int i = 0; i < read.Count(); ++i)
            aTarget->Add(read.Get(i));
        read.Clear();
    }
    return any;
}

QByteArray TzovRulesClipboardCodec::encode(const QString &aText)
{
    QByteArray block;
    // Two bytes per unit plus two for the NUL.
    block.reserve((aText.size() + 1) * 2);
    for (QChar c : aText) {
        // Low byte first: 'A' (0x0041) gives 41 00, so "A" encodes to 41 00 00 00.
        block.append(char(c.unicode() & 0xFF));
        block.append(char(c.unicode() >> 8));
    }
    block.append('\0');
    block.append('\0');
    return block;
}

QString TzovRulesClipboardCodec::decode(const QByteArray &aBlock)
{
    // Rounded down: a 5-byte block yields at most 2 units.
    const qsizetype units = aBlock.size() / 2;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = char16_t(quint8(aBlock[2 * i])) | char16_t(quint8(aBlock[2 * i + 1]) << 8);
        // The closing NUL and anything after it are dropped.
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// ---------------------------------------------------------------------------------------

QString TzovDesignCaptions::ruleCaption(const TzovOpcRule *aRule)
{
    if (!aRule)
        return QString();
    // An empty item name continues the object's own name: the rule works on the object's item.
    QString text;
    bool ownItem = false;
    if (aRule->TypeRule() == trSetProperty) {
        text = static_cast<const TzovOpcSetRule *>(aRule)->OpcName();
        // A set rule with no name but a user function shows the function's caption.
        if (text.isEmpty() && aRule->UserFunc())
            return aRule->UserFunc()->GetCaption();
        ownItem = true;
    } else if (aRule->TypeRule() == trWrite) {
        auto write = static_cast<const TzovOpcWriteRule *>(aRule);
        text = write->ReceiveValue();
        // An empty receiver means the object's own item only when the write rule receives from an
        // OPC tag.
        ownItem = write->TypeReceive() == trOpcTag;
    } else {
        // Rules of any other type get an empty caption.
        return QString();
    }
    if (!text.isEmpty())
        return text;
    return ownItem ? ownItemCaption() : QStringLiteral("<не задано>");
}

QString TzovDesignCaptions::ownItemCaption()
{
    return QStringLiteral("<элемент объекта>");
}

QString TzovDesignCaptions::frameGroup(const QString &aFrameClassName)
{
    return QStringLiteral("пронаследовано от \"%1\"").arg(aFrameClassName);
}

QString TzovDesignCaptions::cloneGroup(const QString &aPrefix, const QString &aNameObj)
{
    return aPrefix + QStringLiteral(" от \"%1\"").arg(aNameObj);
}

QString TzovDesignCaptions::externGroup(const QString &aRelativeFile)
{
    return QStringLiteral("из внешнего \"%1\"").arg(aRelativeFile);
}

QString TzovDesignCaptions::simplifiedShown(const QString &aOpcName)
{
    // "(T1)" gives "T1"; "()" and "T1" give "".
    if (aOpcName.size() >= 2 && aOpcName.startsWith(QLatin1Char('(')) && aOpcName.endsWith(QLatin1Char(')')))
        return aOpcName.mid(1, aOpcName.size() - 2);
    return QString();
}

QString TzovDesignCaptions::simplifiedStored(const QString &aTyped)
{
    QString text = aTyped.trimmed();
    if (text.isEmpty())
        return text;
    // " a) " gives "(a)" and "(" gives "()".
    if (!text.startsWith(QLatin1Char('(')))
        text.prepend(QLatin1Char('('));
    if (!text.endsWith(QLatin1Char(')')) || text.size() == 1)
        text.append(QLatin1Char(')'));
    return text;
}

// ---------------------------------------------------------------------------------------

TzovBindingFileNameCheck::Result TzovBindingFileNameCheck::check(const QString &aAnswer,
                                                                 const QString &aApplicationFileName,
                                                                 const QStringList &aUsedFileNames)
{
    Result result;
    // Only the name part counts, whichever separator the engineer typed.
    QString name = aAnswer.trimmed();
    // The last separator of either kind (-1 when none) plus one keeps what follows it:
    // "C:\dir/x.txt" gives "x.txt".
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        result.error = QStringLiteral("Недопустимое имя файла \"%1\"").arg(aAnswer);
        return result;
    }
    const QFileInfo info(name);
    // Only the last suffix is dropped: "a.b.txt" gives "a.b", and ".xml" gives an empty base,
    // which is refused.
    const QString base = info.suffix().isEmpty() ? name : name.left(name.size() - info.suffix().size() - 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
        result.error = QStringLiteral("Недопустимое имя файла \"%1\"").arg(aAnswer);
        return result;
    }
    result.fileName = base + QStringLiteral(".xml");
    // Only file names are compared, so the folders of the two paths do not matter.
    if (result.fileName.compare(QFileInfo(aApplicationFileName).fileName(), Qt::CaseInsensitive) == 0) {
        result.error = QStringLiteral("Файл \"%1\" является файлом приложения").arg(result.fileName);
        result.fileName.clear();
        return result;
    }
    for (const QString &used : aUsedFileNames)
        if (result.fileName.compare(QFileInfo(used).fileName(), Qt::CaseInsensitive) == 0) {
            result.error = QStringLiteral("Файл \"%1\" уже используется другой формой").arg(result.fileName);
            result.fileName.clear();
            return result;
        }
    result.ok = true;
    return result;
}

bool zovSameSvgValue(const QString &aEdited, const QString &aCurrent)
{
    const QLocale c = QLocale::c();
    bool editedNumber = false;
    bool currentNumber = false;
    // Trimmed only for the number test: " 1" equals "1", while "a " and "a" differ as texts. In
    // the C locale "1,5" is not a number.
    const double edited = c.toDouble(aEdited.trimmed(), &editedNumber);
    const double current = c.toDouble(aCurrent.trimmed(), &currentNumber);
    if (editedNumber && currentNumber)
        return edited == current;
    return aEdited == aCurrent;
}
