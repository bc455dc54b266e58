/*
 * Keeps the object-type templates in step with the installation's templates file. Loading reads
 * the file into a held XML document and into the list, and saving writes the list back into that
 * document only when the modified mark is set. Every change to the list sets the mark: clears,
 * moves, and additions and removals reported through Notify. A load or save that gets to its end
 * clears the mark.
 */
#include "opccore/model/zovOpcTypesObjs.h"

#include "opccore/model/zovOpcBindingXml.h"
#include "platform/classlib/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace zovOpcXml;

TzovOpcListTypesObjs::TzovOpcListTypesObjs(TzovOpcWidgetHost *opcApplication)
    : TzovOpcListObjs(true), m_opcApplication(opcApplication)
{
}

TzovOpcListTypesObjs::~TzovOpcListTypesObjs()
{
    // The qualified call skips this class's Clear override, so tearing the list down does not set
    // the modified mark.
    TzovOpcListObjs::Clear(false, false);
}

QString TzovOpcListTypesObjs::fileName()
{
    QString root = classlib::SettingsStore::machine().readString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"),
                                                                 QStringLiteral("RootDir"));
    // An empty machine setting falls back to the program's own folder.
    if (root.isEmpty())
        root = QCoreApplication::applicationDirPath();
    return QDir(root).filePath(QStringLiteral("dynamicTypes.xml"));
}

void TzovOpcListTypesObjs::load()
{
    loadFromFile(fileName());
}

void TzovOpcListTypesObjs::save()
{
    if (m_isModified)
        saveToFile(fileName());
}

void TzovOpcListTypesObjs::loadFromFile(const QString &aFileName)
{
    // With no file on disk, only a fresh empty document is held. The templates and the mark stay
    // as they were.
    if (!bindingFileThere(aFileName)) {
        m_XMLWidget = std::make_unique<classlib::XmlFile>();
        newOpcWidgetDocument(*m_XMLWidget);
        return;
    }
    auto document = std::make_unique<classlib::XmlFile>();
    if (QString why; !loadOpcWidgetDocument(*document, aFileName, &why))
        failBindingFileRead(m_opcApplication, aFileName, why);
    // The parsed document replaces the held one only after loadOpcWidgetDocument has succeeded.
    m_XMLWidget = std::move(document);
    LoadFromXML(m_XMLWidget->root(), aFileName);
    // Cleared after LoadFromXML, because the additions it makes reach Notify and set the mark.
    m_isModified = false;
}

void TzovOpcListTypesObjs::saveToFile(const QString &aFileName)
{
    // Without a held document there is nothing to write into, and the mark stays as it is.
    if (!m_XMLWidget)
        return;
    SaveToXML(m_XMLWidget->root());
    saveOpcWidgetDocument(*m_XMLWidget, aFileName);
    m_isModified = false;
}

void TzovOpcListTypesObjs::Clear(bool aCheckNextParam, bool aDestroyItems)
{
    TzovOpcListObjs::Clear(aCheckNextParam, aDestroyItems);
    m_isModified = true;
}

void TzovOpcListTypesObjs::Move(int CurIndex, int NewIndex)
{
    TzovOpcListObjs::Move(CurIndex, NewIndex);
    m_isModified = true;
}

void TzovOpcListTypesObjs::Notify(TzovOpcObj *Item, TListNotification Action)
{
    m_isModified = true;
    TzovOpcListObjs::Notify(Item, Action);
}
