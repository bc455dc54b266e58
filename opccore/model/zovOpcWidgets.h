#pragma once
// Bindings: the in-memory form of one binding file ("OpcWidget" document), for a form or
// frame class (TzovOpcVclWidget), an SVG file (TzovOpcSvgWidget) or a schematic file
// (TzovOpcOrsanWidget). A binding reads its file on first use of its objects, once; the
// binding designer edits the objects in place and saves the binding.
//
// File format (attribute order as written; lists are repeated elements named after the list):
//   <OpcWidget [ClassName=".."] LastSelObjName="..">        root attributes and children
//     <ListOpcObjs NameObj OpcName VisNoCon VisAsParent>      that are not ours stay as read
//       <ListSetRules OpcName IsAsString IsBlink>
//         <ListSetStates IsCheckQuality Value Conditions Flags>
//           <ListSetProp Name Value NameType TypeKind PossibleValues IsPass/>
//           <Blinking TypeBlink IsPass/>          (every state of a rule with IsBlink)
//           <Rotation Speed Clockwise IsPass/>    (optional)
//           <LinearMotion Speed Direction IsPass/> (optional)
//         <UserFunc Name><ListArgs Name Value TypeSource IsAsString/></UserFunc> (optional)
//       <ListWriteRules TypeEvent TypeSource SourceValue TypeReceive ReceiveValue
//                       IsWriteQuality SourceQuality IsSourceAsString IsSourceConst IsSetOpcName>
//         <UserFunc .../>                                                        (optional)
//       <ListSetAlwaysProps Name Inherited Value/>
//     <ListUserFuncNames>name</ListUserFuncNames>
// A file read keeps its encoding and declaration when written; a new one is UTF-8 without an
// encoding declaration. Files are replaced atomically. Details: docs/binding-files.md.
//
// What a binding needs of the application object that owns it is the interface
// TzovOpcWidgetHost; the live bindings of open windows are not part of this model.

#include "components/basic/zovListTemplate.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcTypes.h"
#include "opcmodel_export.h"
#include "platform/classlib/AheadJob.h"
#include "platform/classlib/XmlFile.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <exception>
#include <map>
#include <memory>

class TzovOpcAppFile;
class TzovOpcListOrsanWidgets;
class TzovOpcListSvgWidgets;
class TzovOpcListTypesObjs;

// What the save of an SVG binding needs of the SVG panel that shows its file.
class OPCMODEL_EXPORT TzovSvgPanelDocument {
public:
    virtual ~TzovSvgPanelDocument() = default;
    // The panel's document did load (a failed load leaves a panel without elements).
    virtual bool documentLoaded() const = 0;
    // The loaded document has a node with this id.
    virtual bool hasNodeId(const QString &aId) const = 0;
};

// A binding file read and parsed ahead of its first use: what TzovOpcWidget::LoadFromFile
// takes over instead of reading the file itself.
struct OPCMODEL_EXPORT TzovOpcParsedBinding {
    // The file parsed and its root is "OpcWidget"; otherwise only readError is set, with why.
    bool isRead = false;
    QString readError;
    // Held only when asked for.
    std::unique_ptr<classlib::XmlFile> document;
    QString lastSelObjName;
    // Sorted, unless error is set: then the objects read before it, as a failed load leaves them.
    std::unique_ptr<TzovOpcListObjs> objs;
    QStringList userFuncNames;
    // A required attribute that was missing or did not convert; raised where the binding
    // takes this over, so the message comes where it would without the parse ahead.
    std::exception_ptr error;
};

// Reads and parses a binding file. It touches nothing shared, so it may run on any thread.
OPCMODEL_EXPORT std::unique_ptr<TzovOpcParsedBinding> zovOpcParseBindingFile(const QString &aFileName,
                                                                             bool aKeepDocument);

// Binding files parsed on worker threads, in the order asked, while the GUI thread does other
// work; each is taken once by the binding that loads that file. The documents are not kept:
// a window gives them up once its live objects are built anyway (a save reads the file again).
class OPCMODEL_EXPORT TzovOpcBindingPrefetch {
public:
    TzovOpcBindingPrefetch();
    // Waits for the parses running; those not started are dropped.
    ~TzovOpcBindingPrefetch();
    TzovOpcBindingPrefetch(const TzovOpcBindingPrefetch &) = delete;
    TzovOpcBindingPrefetch &operator=(const TzovOpcBindingPrefetch &) = delete;

    // Starts a parse of each existing file that has none pending.
    void prefetch(const QStringList &aFileNames);
    // The parse of that file, waited for (run here when no worker has started it); nullptr
    // when none is pending.
    std::unique_ptr<TzovOpcParsedBinding> take(const QString &aFileName);
    // Drops the parses not taken.
    void clear();
    int pendingCount() const { return int(m_jobs.size()); }

private:
    using Job = classlib::AheadJob<TzovOpcParsedBinding>;
    std::map<QString, std::shared_ptr<Job>> m_jobs;
    QThreadPool m_pool;
};

// A binding file the model could not use. The model shows nothing: its host tells the
// engineer, and ends the program on a fatal problem.
struct OPCMODEL_EXPORT TzovOpcBindingProblem {
    enum class Kind {
        Unreadable,         // a binding file that does not parse: the program cannot go on
        FormBindingMissing, // a form class without its file: the form runs without bindings
        TemplatesNotSaved,  // the object-type templates could not be written
    };
    Kind kind = Kind::Unreadable;
    QString fileName;
    QString text; // the message, as the engineer is to read it
    bool fatal() const { return kind == Kind::Unreadable; }
};

// What the bindings need of the application object.
class OPCMODEL_EXPORT TzovOpcWidgetHost {
public:
    virtual ~TzovOpcWidgetHost() = default;
    // Told of a binding file the model could not use. This default shows nothing either: a
    // fatal problem raises classlib::Exception with its text, the others are written to
    // the message log. The application object shows them and ends the program.
    virtual void BindingProblem(const TzovOpcBindingProblem &aProblem) { defaultBindingProblem(aProblem); }
    static void defaultBindingProblem(const TzovOpcBindingProblem &aProblem);
    // The project's binding folder, and the folder of form-class binding files when set
    // (relative to ProjectPath, or absolute).
    virtual QString ProjectPath() const = 0;
    virtual QString ProjectXMLPath() const = 0;
    // The bindings of SVG and schematic files, saved with every form-class binding; either
    // may be nullptr.
    virtual TzovOpcListSvgWidgets *ListSvgWidgets() const = 0;
    virtual TzovOpcListOrsanWidgets *ListOrsanWidgets() const = 0;
    // The object-type templates, saved with every form-class binding when changed; may be
    // nullptr.
    virtual TzovOpcListTypesObjs *ListTypesObjs() const = 0;
    // The live SVG panel that shows the file now (the last of the process's panels with that
    // file name), or nullptr.
    virtual const TzovSvgPanelDocument *SvgPanelShowing(const QString &aFullFileName) const = 0;
    // The parse of a binding file started ahead of its first use, taken over once; nullptr
    // when there is none.
    virtual std::unique_ptr<TzovOpcParsedBinding> takeParsedBinding(const QString &aFileName)
    {
        Q_UNUSED(aFileName);
        return nullptr;
    }
};

class OPCMODEL_EXPORT TzovOpcWidget {
public:
    explicit TzovOpcWidget(TzovOpcWidgetHost *aOpcApplication);
    virtual ~TzovOpcWidget();
    TzovOpcWidget(const TzovOpcWidget &) = delete;
    TzovOpcWidget &operator=(const TzovOpcWidget &) = delete;

    // Reads the file: "LastSelObjName", the objects and the offered user-function names.
    // A file that cannot be parsed is reported to the host as fatal ("Ошибка чтения файла
    // <name>"; the application object shows it and ends the program), and raised as
    // classlib::Exception when the host lets it pass. A required attribute that is missing or does not
    // convert raises classlib::Exception and leaves the binding not loaded.
    virtual void LoadFromFile(const QString &aFileName);
    // Writes the objects into the document and the document to the file, creating the folder;
    // raises classlib::Exception when it cannot, and the old file is then untouched. Nothing
    // is written when not loaded, or for a binding that has no file. A document given up is
    // read again first from the file it came from (a new one when that file is gone), so what
    // else the file holds is kept; a file that no longer parses raises.
    virtual void SaveToFile(const QString &aFileName);
    // Each kind reads and writes its own file.
    virtual void Load() = 0;
    virtual void Save() = 0;

    // Holds a new empty document: the binding counts as loaded.
    void New();
    // Marks the binding modified and calls OnModified.
    void Modified();
    // Removes and frees the object of that name, if any.
    void DeleteComponentRef(const QString &aName);
    // The objects as the text of a binding document (loaded first): what the editor keeps to
    // put them back on undo. setObjectsText puts such a text back in place of the objects;
    // a text that does not parse raises classlib::Exception and changes nothing.
    QByteArray objectsText();
    void setObjectsText(const QByteArray &aText);

    bool IsModified() const { return fIsModified; }
    const TzovOpcWidgetModifiedNotify &OnModified() const { return fOnModified; }
    void setOnModified(TzovOpcWidgetModifiedNotify aNotify) { fOnModified = std::move(aNotify); }
    // Both load the binding first when it is not loaded.
    QString LastSelObjName();
    void setLastSelObjName(const QString &aName) { fLastSelObjName = aName; }
    TzovOpcListObjs *ListOpcObjs();
    // The user-function names the designer offers, in file order.
    QStringList &ListUserFuncNames() { return fListUserFuncNames; }
    const QStringList &ListUserFuncNames() const { return fListUserFuncNames; }
    TzovOpcWidgetHost *OpcApplication() const { return fOpcApplication; }

    bool isLoaded() const { return fIsLoaded; }
    // The document read or made new; nullptr when none is held.
    const classlib::XmlFile *XMLWidget() const { return fXMLWidget.get(); }
    // Frees the document read from a file once the objects are all that is used (a running
    // window); the next save reads the file again. Only an unmodified binding gives it up;
    // true when it did.
    bool releaseDocument();

protected:
    // The objects without loading them.
    TzovOpcListObjs *listOpcObjsNoLoad() const { return fListOpcObjs.get(); }
    void setLoaded() { fIsLoaded = true; }
    void holdNewDocument();

private:
    TzovOpcWidgetModifiedNotify fOnModified;
    bool fIsModified = false;
    std::unique_ptr<classlib::XmlFile> fXMLWidget;
    // The file fXMLWidget was read from or last written to; empty for a new document.
    QString fDocumentFileName;
    QString fLastSelObjName;
    std::unique_ptr<TzovOpcListObjs> fListOpcObjs;
    bool fIsLoaded = false;
    QStringList fListUserFuncNames;
    TzovOpcWidgetHost *fOpcApplication;
};

// The binding of a form or frame class.
class OPCMODEL_EXPORT TzovOpcVclWidget : public TzovOpcWidget {
public:
    TzovOpcVclWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aClassNameWidget, const QString &aFileName);

    // The binding file as the application file names it (".xml"); empty for a class without
    // one, which is then never written.
    const QString &FileName() const { return fFileName; }
    const QString &ClassNameWidget() const { return fClassNameWidget; }
    // FileName in the folder ProjectXMLPath (else ProjectPath); a name with a drive letter or
    // a "\\" prefix keeps only its file name part. The process's current directory is not
    // used or changed.
    QString getFullFileName() const;

    void Load() override;
    void Save() override;
    // A missing file is reported to the host ("Файл описания динамизации ... не найден для
    // формы класса ...") and the binding gets an empty document.
    void LoadFromFile(const QString &aFileName) override;
    // Also saves every SVG and schematic binding of the application.
    void SaveToFile(const QString &aFileName) override;

private:
    QString fFileName;
    QString fClassNameWidget;
};

// The binding of an SVG file: "<file name>.xml" beside it.
class OPCMODEL_EXPORT TzovOpcSvgWidget : public TzovOpcWidget {
public:
    TzovOpcSvgWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aFullFileName);
    ~TzovOpcSvgWidget() override;

    const QString &FullFileName() const { return fFullFileName; }
    // The bindings of the external SVG files that elements of this file link to; owning.
    TzovOpcListSvgWidgets *ListLinkSvgWidgets() const { return fListLinkSvgWidgets.get(); }
    QString bindingFileName() const;

    void Load() override;
    // When a panel shows the file and its document loaded, the objects of ids the document
    // no longer has are deleted first.
    void Save() override;
    // A missing file gives an empty binding without a message.
    void LoadFromFile(const QString &aFileName) override;

private:
    friend class TzovOpcListSvgWidgets;
    QString fFullFileName;
    std::unique_ptr<TzovOpcListSvgWidgets> fListLinkSvgWidgets;
};

// The binding of a schematic file: "<file name>.xml" beside it.
class OPCMODEL_EXPORT TzovOpcOrsanWidget : public TzovOpcWidget {
public:
    TzovOpcOrsanWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aFullFileName);

    const QString &FullFileName() const { return fFullFileName; }
    QString bindingFileName() const;

    void Load() override;
    void Save() override;
    void LoadFromFile(const QString &aFileName) override;

private:
    QString fFullFileName;
};

// Form-class bindings in application-file order; owning. Lookups go from the last entry to
// the first, so of a class listed twice the later entry is found.
class OPCMODEL_EXPORT TzovOpcListVclWidgets : public TzovListTemplate<TzovOpcVclWidget> {
public:
    TzovOpcListVclWidgets() : TzovListTemplate(true) {}

    // Replaces the list with one binding per "ListOpcWidgets" entry of the application file.
    void LoadFromXML(TzovOpcWidgetHost *aOpcApplication, const TzovOpcAppFile &aXMLListWidgets);
    // Writes one entry per binding and saves each binding. Every binding is tried; the first
    // error is raised afterwards.
    void SaveToXML(TzovOpcWidgetHost *aOpcApplication, TzovOpcAppFile &aXMLListForms);
    // Loads every binding, from the last to the first.
    void Load();

    // Class names compared without regard to letter case; aIndex is set only when found.
    TzovOpcVclWidget *GetOpcVclWidgetOverClassName(const QString &aClassName, int &aIndex) const;
    TzovOpcVclWidget *GetOpcVclWidgetOverClassName(const QString &aClassName) const;
    // By getFullFileName / by the file name part, without regard to letter case; aIndex -1
    // when none.
    TzovOpcVclWidget *GetOpcVclWidgetOverFullFileName(const QString &aFullFileName, int &aIndex) const;
    TzovOpcVclWidget *GetOpcVclWidgetOverFileName(const QString &fileName, int &index) const;
};

// SVG-file bindings kept in FullFileName order (case-sensitive ordinal): insert a new one at
// the index a missed lookup returns.
class OPCMODEL_EXPORT TzovOpcListSvgWidgets : public TzovListTemplate<TzovOpcSvgWidget> {
public:
    explicit TzovOpcListSvgWidgets(bool aDestroyItems);
    static int CompareSvgFullFileNames(TzovOpcSvgWidget *aItem1, TzovOpcSvgWidget *aItem2);
    // Halving search; on a miss aIndex is the insert position that keeps the order.
    TzovOpcSvgWidget *GetSvgWidgetOverSvgFullFileName(const QString &aFullFileName, int &aIndex) const;
    TzovOpcSvgWidget *GetSvgWidgetOverSvgFullFileName(const QString &aFullFileName) const;
    void Load();
    // The SVG files were copied (a project saved into another folder with its pictures): each
    // binding of a file named in aMoved (its full name, to the new one) goes with it, as it is
    // held, and is saved beside the new file from now on. A binding already kept under a new
    // name (one that nothing read) gives way.
    void MoveFiles(const QMap<QString, QString> &aMoved);
};

class OPCMODEL_EXPORT TzovOpcListOrsanWidgets : public TzovListTemplate<TzovOpcOrsanWidget> {
public:
    explicit TzovOpcListOrsanWidgets(bool aDestroyItems);
    static int CompareOrsanFullFileNames(TzovOpcOrsanWidget *aItem1, TzovOpcOrsanWidget *aItem2);
    TzovOpcOrsanWidget *GetOrsanWidgetOverFullFileName(const QString &aFullFileName, int &aIndex) const;
    TzovOpcOrsanWidget *GetOrsanWidgetOverFullFileName(const QString &aFullFileName) const;
    void Load();
};

// The full name of a pattern file that an element of the SVG file links to: "patterns/" and
// the link in the SVG file's folder (the program's folder for a file without one); an
// absolute link as it is.
OPCMODEL_EXPORT QString zovOpcPatternFullFileName(const QString &aSvgFullFileName, const QString &aLinkExtFile);

// The name of a binding file of an SVG or schematic file: its extension replaced by ".xml".
OPCMODEL_EXPORT QString zovOpcBindingFileNameOf(const QString &aFullFileName);
// That name as it is spelled on disk (a project copied from a file system that ignores letter
// case may spell it otherwise); the file a binding of that SVG or schematic file reads.
OPCMODEL_EXPORT QString zovOpcExistingBindingFileNameOf(const QString &aFullFileName);
