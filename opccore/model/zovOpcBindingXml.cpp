/*
 * Implements the helpers for binding documents. Enumeration values are mapped to and from their Qt
 * meta-enum keys. ListElements replaces a run of same-named children in place. The load, save and
 * failure helpers wrap XmlFile with a root check, folder creation and problem reporting.
 * failBindingFileRead tells the host before it raises, so the host sees each read failure first.
 */
#include "opccore/model/zovOpcBindingXml.h"

#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcWidgets.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/XmlFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

#include <sys/stat.h>

namespace zovOpcXml {

namespace {

template <typename E> QString enumName(E value)
{
    // For a value with no key, valueToKey returns null, which gives an empty text.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

template <typename E> bool enumFromName(const QString &name, E &value)
{
    // Exact spelling only: keysToValue would also take "a|b" combinations.
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    // Compared key by key; when nothing matches, value is left as it was and false is returned.
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (name == QLatin1String(meta.key(i))) {
            value = E(meta.value(i));
            return true;
        }
    }
    return false;
}

} // namespace

// The old elements are collected once, here, so elements appended later are never among those that
// finish() removes.
ListElements::ListElements(pugi::xml_node parent, const char *name)
    : m_parent(parent), m_name(name), m_old(childElements(parent, name))
{
}

pugi::xml_node ListElements::append()
{
    // Each new element goes before the same first old one, so new ones keep their order: children
    // A, L1, B, L2 with N1 and N2 appended become A, N1, N2, L1, B, L2, and A, N1, N2, B after
    // finish().
    return m_old.empty() ? m_parent.append_child(m_name) : m_parent.insert_child_before(m_name, m_old.front());
}

void ListElements::finish()
{
    for (const pugi::xml_node &old : m_old)
        m_parent.remove_child(old);
    // Cleared so the destructor's call after an explicit finish() has nothing left to remove.
    m_old.clear();
}

std::vector<pugi::xml_node> childElements(const pugi::xml_node &parent, const char *name)
{
    std::vector<pugi::xml_node> result;
    for (pugi::xml_node e = parent.child(name); e; e = e.next_sibling(name))
        result.push_back(e);
    return result;
}

QString readOpcName(const pugi::xml_node &node, const char *name)
{
    return UnbraceOpcName(readText(node, name));
}

QString speedName(TzovOpcTypeSpeed aSpeed)
{
    return enumName(aSpeed);
}

bool speedFromName(const QString &aName, PzovOpcSpeed &aRow)
{
    TzovOpcTypeSpeed speed = tbNone;
    if (!enumFromName(aName, speed))
        return false;
    // A name that is a valid enumerator but has no row in zovOpcSpeeds still gives false, and aRow
    // then keeps its value.
    for (const TzovOpcSpeed &row : zovOpcSpeeds) {
        if (row.TypeSpeed == speed) {
            aRow = &row;
            return true;
        }
    }
    return false;
}

QString stateQualityName(int aNumber)
{
    // Checked before the cast, so a number such as 7 is never turned into the enumeration.
    if (aNumber < sqBad || aNumber > sqUser)
        return QString();
    return enumName(TzovOpcTypeStateQuality(aNumber));
}

bool stateQualityFromName(const QString &aName, int &aNumber)
{
    TzovOpcTypeStateQuality state = sqBad;
    if (!enumFromName(aName, state))
        return false;
    aNumber = int(state);
    return true;
}

QString typeSourceUserFuncName(TzovOpcTypeSourceUserFunc aType)
{
    return enumName(aType);
}

bool typeSourceUserFuncFromName(const QString &aName, TzovOpcTypeSourceUserFunc &aType)
{
    return enumFromName(aName, aType);
}

bool loadOpcWidgetDocument(classlib::XmlFile &aFile, const QString &aFileName, QString *aError)
{
    if (!aFile.load(aFileName, aError))
        return false;
    // A document that parsed but has another root is cleared, so the caller never works on it.
    if (qstrcmp(aFile.root().name(), "OpcWidget") != 0) {
        if (aError)
            *aError = QStringLiteral("Корневой элемент \"%1\" вместо \"OpcWidget\"")
                          .arg(QString::fromUtf8(aFile.root().name()));
        aFile.clear();
        return false;
    }
    return true;
}

bool bindingFileThere(const QString &aFileName)
{
    // The name itself, not what a link there leads to: a link that leads nowhere is no missing
    // file either, and its read names it.
    struct stat st {};
    return !aFileName.isEmpty() && ::lstat(QFile::encodeName(aFileName).constData(), &st) == 0;
}

void newOpcWidgetDocument(classlib::XmlFile &aFile)
{
    // Any loaded content is dropped before the declaration and the root are appended.
    aFile.clear();
    pugi::xml_node declaration = aFile.document().append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    aFile.document().append_child("OpcWidget");
}

void saveOpcWidgetDocument(classlib::XmlFile &aFile, const QString &aFileName)
{
    const QString shown = QDir::toNativeSeparators(aFileName);
    const QString folder = QFileInfo(aFileName).absolutePath();
    // Made beneath the project's folder: never through a link out of it.
    if (QString why; !classlib::makeProjectFolders(folder, &why))
        throw classlib::Exception(QStringLiteral("Ошибка записи файла %1\n%2").arg(shown, why));
    QString error;
    if (!aFile.saveAs(aFileName, &error))
        throw classlib::Exception(QStringLiteral("Ошибка записи файла %1\n%2").arg(shown, error));
}

void reportBindingProblem(TzovOpcWidgetHost *aHost, const TzovOpcBindingProblem &aProblem)
{
    // Without a host, the static default handles the problem.
    if (aHost)
        aHost->BindingProblem(aProblem);
    else
        TzovOpcWidgetHost::defaultBindingProblem(aProblem);
}

void failBindingFileRead(TzovOpcWidgetHost *aHost, const QString &aFileName, const QString &aReason)
{
    TzovOpcBindingProblem problem;
    problem.kind = TzovOpcBindingProblem::Kind::Unreadable;
    problem.fileName = aFileName;
    // The same text goes to the host and into the exception; the exception is raised only when the
    // host's handler returns.
    problem.text = QStringLiteral("Ошибка чтения файла %1\n%2").arg(QDir::toNativeSeparators(aFileName), aReason);
    reportBindingProblem(aHost, problem);
    throw classlib::Exception(problem.text);
}

} // namespace zovOpcXml
