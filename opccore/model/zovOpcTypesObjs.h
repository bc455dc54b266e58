#pragma once
// Object-type templates: bound objects whose NameObj is a schematic object type (the value of
// the objects' "CIM_ZOV" parameter); every object of that type in every schematic panel gets
// the template's rules. Shared by all projects of an installation in "dynamicTypes.xml" in the
// root folder (machine setting "SOFTWARE\ZOV\Fennik3" "RootDir", else the program's folder),
// in the binding-file format; only its "ListOpcObjs" elements are read and written.

#include "opccore/model/zovOpcObjs.h"
#include "opcmodel_export.h"
#include "platform/classlib/XmlFile.h"

#include <QString>

#include <memory>

class TzovOpcWidgetHost;

class OPCMODEL_EXPORT TzovOpcListTypesObjs : public TzovOpcListObjs {
public:
    explicit TzovOpcListTypesObjs(TzovOpcWidgetHost *opcApplication);
    ~TzovOpcListTypesObjs() override;

    // The templates file of this installation.
    static QString fileName();

    // loadFromFile(fileName()).
    void load();
    // saveToFile(fileName()) when modified.
    void save();
    // An existing file replaces the templates and clears the modified mark; one that cannot
    // be parsed is reported to the host as fatal ("Ошибка чтения файла ..."; see
    // TzovOpcWidget::LoadFromFile).
    // A missing file leaves the templates and the mark as they were (a new empty document is
    // held, so the next save writes the file).
    void loadFromFile(const QString &aFileName);
    // Only while a document is held: rewrites its "ListOpcObjs" elements, creates the folder
    // and replaces the file atomically, then clears the mark. Raises classlib::Exception when
    // the file cannot be written; the mark then stays set.
    void saveToFile(const QString &aFileName);

    bool isModified() const { return m_isModified; }
    // A change inside a template (its rules, states, values) that the list cannot see.
    void markModified() { m_isModified = true; }
    bool hasDocument() const { return bool(m_XMLWidget); }
    TzovOpcWidgetHost *opcApplication() const { return m_opcApplication; }

    // Every change of the list marks it modified (additions and removals through any call,
    // every clear, and moves).
    void Clear(bool aCheckNextParam = false, bool aDestroyItems = false) override;
    void Move(int CurIndex, int NewIndex);

protected:
    void Notify(TzovOpcObj *Item, TListNotification Action) override;

private:
    TzovOpcWidgetHost *m_opcApplication;
    std::unique_ptr<classlib::XmlFile> m_XMLWidget;
    bool m_isModified = false;
};
