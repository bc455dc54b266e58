/*
 * Reads and writes the OPC binding files of forms, SVG panels and Orsan widgets, and keeps the
 * lists that find those widgets. zovOpcParseBindingFile turns one binding file into a
 * TzovOpcParsedBinding; TzovOpcBindingPrefetch runs that parse ahead on a thread pool, and
 * TzovOpcWidget::LoadFromFile takes the prefetched result from the host when there is one, or
 * parses the file itself. A widget loads the first time its objects or last selected name are
 * asked for. Saving writes the last selected name, the objects and the user-function names back
 * into the held or reread document. The three widget kinds differ in where their binding file lies
 * and in what a missing file means; SaveAll lets a save of many files try every file before it
 * raises the first error.
 */
#include "opccore/model/zovOpcWidgets.h"

#include "opccore/model/zovOpcAppFile.h"
#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/WinPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>

using namespace zovOpcXml;

namespace {

// Element under the document root that holds the user-function names, one text element per name.
const char *const kListUserFuncNames = "ListUserFuncNames";

// A colon counts as a delimiter so that a drive-relative name splits too: "C:\a\b.xml" and
// "C:b.xml" both give "b.xml".
bool isStoredNameDelimiter(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':');
}

// The name part of a stored (Windows) or local path.
QString extractStoredFileName(const QString &path)
{
    // Walks back from the end to just after the last delimiter. A path with no delimiter comes
    // back whole, and one that ends in a delimiter gives an empty name.
    qsizetype i = path.size();
    while (i > 0 && !isStoredNameDelimiter(path.at(i - 1)))
        --i;
    return path.mid(i);
}

// Runs every save and raises the first error once all have been tried, so one file that
// cannot be written does not keep the others from being saved.
class SaveAll {
public:
    // Exit exceptions are rethrown at once and end the whole save. Of the other
    // classlib::Exception errors only the first is kept; exceptions of any other type pass
    // straight through.
    template <typename Fn> void run(Fn &&fn)
    {
        try {
            fn();
        } catch (const classlib::Exception &e) {
            if (e.isExit())
                throw;
            if (!m_first)
                m_first = std::current_exception();
        }
    }
    // Must come after the last run, or the kept error is never raised; does nothing when every run
    // succeeded.
    void finish()
    {
        if (m_first)
            std::rethrow_exception(m_first);
    }

private:
    std::exception_ptr m_first;
};

} // namespace

namespace {

} // namespace

// Form-class binding files are found whatever their letter case too.
QString zovOpcExistingBindingFileNameOf(const QString &aFullFileName)
{
    // The exact name wins when it exists. A relative name is returned as it is, because only an
    // absolute path can be matched against the disk for letter case.
    const QString exact = zovOpcBindingFileNameOf(aFullFileName);
    if (QFileInfo::exists(exact) || !QDir::isAbsolutePath(exact))
        return exact;
    return classlib::matchPathCase(exact);
}

QString zovOpcPatternFullFileName(const QString &aSvgFullFileName, const QString &aLinkExtFile)
{
    // Backslashes become slashes only for the checks, so "sub\p.svg" and "C:\p.svg" are judged as
    // paths; an absolute link is still returned in its original spelling.
    const QString link = QString(aLinkExtFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive prefix marks an absolute Windows path even where QDir does not treat it as absolute.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (QDir::isAbsolutePath(link) || drive.match(link).hasMatch())
        return aLinkExtFile;
    QString folder = QFileInfo(aSvgFullFileName).path();
    // A panel name that is empty or has no slash gives no usable folder, so the application folder
    // is used instead. Example: "panels/a.svg" with link "p.svg" gives "panels/patterns/p.svg";
    // "a.svg" gives "<app dir>/patterns/p.svg".
    if (aSvgFullFileName.isEmpty() || !aSvgFullFileName.contains(QLatin1Char('/')))
        folder = QCoreApplication::applicationDirPath();
    return QDir(folder).filePath(QStringLiteral("patterns/") + link);
}

QString zovOpcBindingFileNameOf(const QString &aFullFileName)
{
    const QFileInfo info(aFullFileName);
    const QString suffix = info.suffix();
    // Examples: "a/form.dfm" gives "a/form.xml" and "a/form" gives "a/form.xml". "a/form." has an
    // empty suffix but ends in a dot, so left() drops just the dot and also gives "a/form.xml".
    if (suffix.isEmpty() && !aFullFileName.endsWith(QLatin1Char('.')))
        return aFullFileName + QStringLiteral(".xml");
    return aFullFileName.left(aFullFileName.size() - suffix.size() - 1) + QStringLiteral(".xml");
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<TzovOpcParsedBinding> zovOpcParseBindingFile(const QString &aFileName, bool aKeepDocument)
{
    // Content errors are not thrown here. An unreadable file leaves isRead false, with the text in
    // readError and objs null. An exception from loading the objects is stored in error, while
    // objs stays set.
    auto parsed = std::make_unique<TzovOpcParsedBinding>();
    auto document = std::make_unique<classlib::XmlFile>();
    if (!loadOpcWidgetDocument(*document, aFileName, &parsed->readError))
        return parsed;
    parsed->isRead = true;
    // The texts the elements repeat are kept once; the document outlives this scope.
    const SharedTexts sharedTexts;
    const pugi::xml_node root = document->root();
    parsed->lastSelObjName = readText(root, "LastSelObjName");
    parsed->objs = std::make_unique<TzovOpcListObjs>(true);
    try {
        parsed->objs->LoadFromXML(root, aFileName);
        // The user-function names are read only when the objects loaded without an exception.
        for (const pugi::xml_node &e : childElements(root, kListUserFuncNames))
            parsed->userFuncNames.append(classlib::xmlText(e));
    } catch (...) {
        parsed->error = std::current_exception();
    }
    if (aKeepDocument)
        parsed->document = std::move(document);
    return parsed;
}

TzovOpcBindingPrefetch::TzovOpcBindingPrefetch()
{
    // The pool's thread count limits how many binding files are parsed at the same time.
    m_pool.setMaxThreadCount(classlib::aheadThreadCount());
}

TzovOpcBindingPrefetch::~TzovOpcBindingPrefetch()
{
    clear();
}

void TzovOpcBindingPrefetch::prefetch(const QStringList &aFileNames)
{
    for (const QString &name : aFileNames) {
        // Skips names that are already queued and names that are not an existing regular file, so
        // a file is parsed ahead at most once until it is taken; a missing file is left to the
        // load itself.
        if (m_jobs.count(name) || !QFileInfo(name).isFile())
            continue;
        // Parses without keeping the document, so a widget loaded from a prefetched result holds
        // no document and rereads its file when it saves. The map's shared_ptr keeps the job alive
        // while the pool holds its raw pointer.
        auto job = std::make_shared<Job>([name] { return zovOpcParseBindingFile(name, false); });
        m_jobs.emplace(name, job);
        m_pool.start(job.get());
    }
}

// Returns nullptr for a name that was never prefetched or was already taken, and the caller then
// parses the file itself. The entry is erased before the result is fetched, so a second take of
// the same name gets nullptr.
std::unique_ptr<TzovOpcParsedBinding> TzovOpcBindingPrefetch::take(const QString &aFileName)
{
    const auto it = m_jobs.find(aFileName);
    if (it == m_jobs.end())
        return nullptr;
    const std::shared_ptr<Job> job = it->second;
    m_jobs.erase(it);
    return job->takeFrom(m_pool, true);
}

void TzovOpcBindingPrefetch::clear()
{
    // The map is emptied first and each job is then handed to dropFrom. The destructor calls this,
    // so pending jobs are dealt with before the members are destroyed.
    const std::map<QString, std::shared_ptr<Job>> jobs = std::exchange(m_jobs, {});
    for (const auto &[name, job] : jobs)
        job->dropFrom(m_pool);
}

// ---------------------------------------------------------------------------------------

TzovOpcWidget::TzovOpcWidget(TzovOpcWidgetHost *aOpcApplication)
    : fListOpcObjs(std::make_unique<TzovOpcListObjs>(true)), fOpcApplication(aOpcApplication)
{
}

TzovOpcWidget::~TzovOpcWidget() = default;

void TzovOpcWidget::holdNewDocument()
{
    // A new document is tied to no file, so releaseDocument keeps it and a save writes it out
    // fresh.
    fXMLWidget = std::make_unique<classlib::XmlFile>();
    newOpcWidgetDocument(*fXMLWidget);
    fDocumentFileName.clear();
}

bool TzovOpcWidget::releaseDocument()
{
    // Only a loaded, unmodified document read from a named file may be dropped, because SaveToFile
    // can read it back from fDocumentFileName. Otherwise the document is kept and false is
    // returned.
    if (!fIsLoaded || fIsModified || !fXMLWidget || fDocumentFileName.isEmpty())
        return false;
    fXMLWidget.reset();
    return true;
}

void TzovOpcWidget::New()
{
    holdNewDocument();
    // Marks the widget loaded so that ListOpcObjs does not read a file; the object list itself is
    // not cleared here.
    fIsLoaded = true;
}

void TzovOpcWidget::Modified()
{
    fIsModified = true;
    if (fOnModified)
        fOnModified(this);
}

void TzovOpcWidget::DeleteComponentRef(const QString &aName)
{
    TzovOpcListObjs *objs = ListOpcObjs();
    int index = 0;
    // Deletes the object found for aName; nothing happens when there is none.
    if (objs->GetOpcObjOverNameDynObj(aName, index))
        objs->Delete(index);
}

// Holds only the object list, in a fresh document: the last selected name and the user-function
// names are left out. Going through ListOpcObjs loads the widget first if needed.
QByteArray TzovOpcWidget::objectsText()
{
    classlib::XmlFile document;
    newOpcWidgetDocument(document);
    ListOpcObjs()->SaveToXML(document.root());
    return document.toBytes();
}

void TzovOpcWidget::setObjectsText(const QByteArray &aText)
{
    classlib::XmlFile document;
    QString error;
    if (!document.loadFromBytes(aText, QString(), &error))
        throw classlib::Exception(error);
    TzovOpcListObjs objs(true);
    objs.LoadFromXML(document.root());
    // The objects move over, the list stays the one callers hold.
    ListOpcObjs()->Clear();
    // With destruction off, the temporary list's Clear and destructor leave alone the objects that
    // fListOpcObjs now owns.
    objs.setDestroyItems(false);
    fListOpcObjs->SetCapacity(objs.Count());
    for (TzovOpcObj *obj : objs)
        fListOpcObjs->Add(obj);
    objs.Clear();
}

QString TzovOpcWidget::LastSelObjName()
{
    // Reading this loads the widget on first use.
    if (!fIsLoaded)
        Load();
    return fLastSelObjName;
}

TzovOpcListObjs *TzovOpcWidget::ListOpcObjs()
{
    if (!fIsLoaded)
        Load();
    return fListOpcObjs.get();
}

void TzovOpcWidget::LoadFromFile(const QString &aFileName)
{
    // Cleared first, so even a load that throws leaves the widget unmodified.
    fIsModified = false;
    std::unique_ptr<TzovOpcParsedBinding> parsed;
    if (fOpcApplication)
        parsed = fOpcApplication->takeParsedBinding(aFileName);
    if (!parsed)
        parsed = zovOpcParseBindingFile(aFileName, true);
    if (!parsed->isRead)
        failBindingFileRead(OpcApplication(), aFileName, parsed->readError);
    fXMLWidget = std::move(parsed->document);
    fDocumentFileName = aFileName;
    fLastSelObjName = parsed->lastSelObjName;
    // The objects move over, the list stays the one callers hold.
    fListOpcObjs->Clear();
    TzovOpcListObjs &objs = *parsed->objs;
    objs.setDestroyItems(false);
    fListOpcObjs->SetCapacity(objs.Count());
    for (TzovOpcObj *obj : objs)
        fListOpcObjs->Add(obj);
    objs.Clear();
    // The objects read before an error are kept, and the error is raised only after they move
    // over. The user-function names then keep their previous value, because the assignment below
    // is skipped.
    if (parsed->error)
        std::rethrow_exception(parsed->error);
    fListUserFuncNames = std::move(parsed->userFuncNames);
}

void TzovOpcWidget::SaveToFile(const QString &aFileName)
{
    // A widget that was never loaded holds no objects to write, so nothing is saved.
    if (!fIsLoaded)
        return;
    if (!fXMLWidget) {
        if (fDocumentFileName.isEmpty())
            return;
        // Given up after load: read the file again for what the model does not hold. Unlike
        // a load, a file spoiled since then must not end the program: the save fails.
        auto document = std::make_unique<classlib::XmlFile>();
        // If the file has gone since the load, saving starts from a new document.
        if (!QFileInfo(fDocumentFileName).isFile())
            newOpcWidgetDocument(*document);
        else if (QString why; !loadOpcWidgetDocument(*document, fDocumentFileName, &why))
            throw classlib::Exception(
                QStringLiteral("Ошибка чтения файла %1\n%2").arg(QDir::toNativeSeparators(fDocumentFileName), why));
        fXMLWidget = std::move(document);
    }
    pugi::xml_node root = fXMLWidget->root();
    writeText(root, "LastSelObjName", fLastSelObjName);
    fListOpcObjs->SaveToXML(root);
    {
        ListElements names(root, kListUserFuncNames);
        for (const QString &name : std::as_const(fListUserFuncNames))
            names.append().append_child(pugi::node_pcdata).set_value(name.toUtf8().constData());
    }
    // The written file becomes the document's file, so a later release and reread use it. The
    // modified mark clears only when saving did not throw.
    saveOpcWidgetDocument(*fXMLWidget, aFileName);
    fDocumentFileName = aFileName;
    fIsModified = false;
}

// ---------------------------------------------------------------------------------------

TzovOpcVclWidget::TzovOpcVclWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aClassNameWidget,
                                   const QString &aFileName)
    : TzovOpcWidget(aOpcApplication), fFileName(aFileName), fClassNameWidget(aClassNameWidget)
{
}

QString TzovOpcVclWidget::getFullFileName() const
{
    // The base is the project path, or ProjectXMLPath resolved against it when that is set.
    // Example: a stored "D:\old\form1.xml" is cut to "form1.xml" and resolved against the base,
    // while a relative "sub\form1.xml" is resolved as it stands.
    QString base = OpcApplication() ? OpcApplication()->ProjectPath() : QString();
    if (OpcApplication() && !OpcApplication()->ProjectXMLPath().isEmpty())
        base = classlib::resolveStoredPath(OpcApplication()->ProjectXMLPath(), base);
    QString name = fFileName;
    // A drive here is an ASCII letter followed by a colon; a UNC name starts with two backslashes.
    const bool drive =
        name.size() > 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80 && name.at(0).isLetter();
    if (name.size() > 2 && (drive || name.startsWith(QStringLiteral("\\\\"))))
        name = extractStoredFileName(name);
    return classlib::resolveStoredPath(name, base);
}

void TzovOpcVclWidget::Load()
{
    LoadFromFile(getFullFileName());
}

void TzovOpcVclWidget::LoadFromFile(const QString &aFileName)
{
    // With an empty file name nothing is read and no new document is held, yet the widget is
    // marked loaded; unless a document was held before, a later SaveToFile returns without
    // writing.
    if (!fFileName.isEmpty()) {
        if (bindingFileThere(aFileName)) {
            TzovOpcWidget::LoadFromFile(aFileName);
        } else {
            // A missing file is reported through the host, and the form then goes on with an empty
            // new document, so a later save creates the file.
            TzovOpcBindingProblem problem;
            problem.kind = TzovOpcBindingProblem::Kind::FormBindingMissing;
            problem.fileName = aFileName;
            problem.text = QStringLiteral("Файл описания динамизации %1 не найден для формы класса %2.\n\r"
                                          "Opc динамизация отключена для данной формы.")
                               .arg(extractStoredFileName(aFileName), fClassNameWidget);
            reportBindingProblem(OpcApplication(), problem);
            holdNewDocument();
        }
    }
    setLoaded();
}

void TzovOpcVclWidget::SaveToFile(const QString &aFileName)
{
    // Saving a form also saves every SVG and Orsan widget of the host, from last to first. Every
    // save is tried, and the first error is raised at the end.
    SaveAll saves;
    saves.run([&] { TzovOpcWidget::SaveToFile(aFileName); });
    if (TzovOpcWidgetHost *host = OpcApplication()) {
        if (TzovOpcListSvgWidgets *svg = host->ListSvgWidgets()) {
            for (int i = svg->Count() - 1; i >= 0; --i)
                saves.run([&] { svg->Get(i)->Save(); });
        }
        if (TzovOpcListOrsanWidgets *orsan = host->ListOrsanWidgets()) {
            for (int i = orsan->Count() - 1; i >= 0; --i)
                saves.run([&] { orsan->Get(i)->Save(); });
        }
    }
    saves.finish();
}

void TzovOpcVclWidget::Save()
{
    SaveToFile(getFullFileName());
    // The templates are saved after the binding; a failure other than an exit is reported rather
    // than thrown.
    TzovOpcListTypesObjs *types = OpcApplication() ? OpcApplication()->ListTypesObjs() : nullptr;
    if (!types)
        return;
    // The templates usually live in the installation folder, which may be read-only; the
    // engineer is told, the binding just written stays written, and the mark stays set.
    try {
        types->save();
    } catch (const classlib::Exception &e) {
        if (e.isExit())
            throw;
        TzovOpcBindingProblem problem;
        problem.kind = TzovOpcBindingProblem::Kind::TemplatesNotSaved;
        problem.fileName = TzovOpcListTypesObjs::fileName();
        problem.text = e.message();
        reportBindingProblem(OpcApplication(), problem);
    }
}

// ---------------------------------------------------------------------------------------

TzovOpcSvgWidget::TzovOpcSvgWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aFullFileName)
    : TzovOpcWidget(aOpcApplication), fFullFileName(aFullFileName),
      fListLinkSvgWidgets(std::make_unique<TzovOpcListSvgWidgets>(true))
{
}

TzovOpcSvgWidget::~TzovOpcSvgWidget() = default;

QString TzovOpcSvgWidget::bindingFileName() const
{
    // The binding file sits beside the panel under the same name with ".xml", matched for letter
    // case.
    return zovOpcExistingBindingFileNameOf(fFullFileName);
}

void TzovOpcSvgWidget::Load()
{
    LoadFromFile(bindingFileName());
}

void TzovOpcSvgWidget::LoadFromFile(const QString &aFileName)
{
    // For a panel a missing binding file is no problem: the panel starts with no objects.
    if (bindingFileThere(aFileName))
        TzovOpcWidget::LoadFromFile(aFileName);
    else
        holdNewDocument();
    setLoaded();
}

void TzovOpcSvgWidget::Save()
{
    // Only a document that did load tells which elements are gone: a panel whose file
    // failed to load has no elements at all.
    const TzovSvgPanelDocument *panel = OpcApplication() ? OpcApplication()->SvgPanelShowing(fFullFileName) : nullptr;
    if (panel && panel->documentLoaded()) {
        // listOpcObjsNoLoad does not trigger a load. The walk runs from the end so that Delete
        // does not shift indices still to be visited; objects whose NameObj is no node of the
        // panel are dropped.
        TzovOpcListObjs *objs = listOpcObjsNoLoad();
        for (int i = objs->Count() - 1; i >= 0; --i) {
            if (!panel->hasNodeId(objs->Get(i)->NameObj()))
                objs->Delete(i);
        }
    }
    // A widget with no file name is never saved.
    if (!fFullFileName.isEmpty())
        SaveToFile(bindingFileName());
}

// ---------------------------------------------------------------------------------------

TzovOpcOrsanWidget::TzovOpcOrsanWidget(TzovOpcWidgetHost *aOpcApplication, const QString &aFullFileName)
    : TzovOpcWidget(aOpcApplication), fFullFileName(aFullFileName)
{
}

QString TzovOpcOrsanWidget::bindingFileName() const
{
    return zovOpcExistingBindingFileNameOf(fFullFileName);
}

void TzovOpcOrsanWidget::Load()
{
    LoadFromFile(bindingFileName());
}

void TzovOpcOrsanWidget::LoadFromFile(const QString &aFileName)
{
    if (bindingFileThere(aFileName))
        TzovOpcWidget::LoadFromFile(aFileName);
    else
        holdNewDocument();
    setLoaded();
}

void TzovOpcOrsanWidget::Save()
{
    // A widget with no file name is never saved.
    if (!fFullFileName.isEmpty())
        SaveToFile(bindingFileName());
}

// ---------------------------------------------------------------------------------------

void TzovOpcListVclWidgets::LoadFromXML(TzovOpcWidgetHost *aOpcApplication, const TzovOpcAppFile &aXMLListWidgets)
{
    // Creates one form widget per entry; none is loaded here, only later by Load or on first
    // access.
    Clear();
    aXMLListWidgets.readWidgets([&](const TzovOpcWidgetEntry &entry) {
        Add(new TzovOpcVclWidget(aOpcApplication, entry.ClassName, entry.FileName));
    });
}

void TzovOpcListVclWidgets::SaveToXML(TzovOpcWidgetHost *aOpcApplication, TzovOpcAppFile &aXMLListForms)
{
    // The form entries are written before any form is saved, and each form is saved even if an
    // earlier one fails.
    QList<TzovOpcWidgetEntry> entries;
    for (const TzovOpcVclWidget *widget : *this)
        entries.append({widget->ClassNameWidget(), widget->FileName()});
    aXMLListForms.writeWidgets(entries);
    SaveAll saves;
    for (TzovOpcVclWidget *widget : *this)
        saves.run([&] { widget->Save(); });
    saves.finish();
}

void TzovOpcListVclWidgets::Load()
{
    // Loads the widgets from last to first.
    for (int i = Count() - 1; i >= 0; --i)
        Get(i)->Load();
}

TzovOpcVclWidget *TzovOpcListVclWidgets::GetOpcVclWidgetOverClassName(const QString &aClassName, int &aIndex) const
{
    // The comparison ignores letter case, and the walk from the end means the match with the
    // highest index wins. aIndex is set only on a match, so the overload without it starts from
    // -1.
    const QString wanted = aClassName.toUpper();
    for (int i = Count() - 1; i >= 0; --i) {
        if (Get(i)->ClassNameWidget().toUpper() == wanted) {
            aIndex = i;
            return Get(i);
        }
    }
    return nullptr;
}

TzovOpcVclWidget *TzovOpcListVclWidgets::GetOpcVclWidgetOverClassName(const QString &aClassName) const
{
    int index = -1;
    return GetOpcVclWidgetOverClassName(aClassName, index);
}

TzovOpcVclWidget *TzovOpcListVclWidgets::GetOpcVclWidgetOverFullFileName(const QString &aFullFileName,
                                                                         int &aIndex) const
{
    aIndex = -1;
    const QString wanted = aFullFileName.toUpper();
    for (int i = Count() - 1; i >= 0; --i) {
        // Each widget's full name is resolved anew for every comparison.
        if (Get(i)->getFullFileName().toUpper() == wanted) {
            aIndex = i;
            return Get(i);
        }
    }
    return nullptr;
}

TzovOpcVclWidget *TzovOpcListVclWidgets::GetOpcVclWidgetOverFileName(const QString &fileName, int &index) const
{
    index = -1;
    // Only the name parts are compared: "C:\x\F.xml" matches a form stored as "f.xml" in any
    // folder.
    const QString wanted = extractStoredFileName(fileName).toUpper();
    for (int i = Count() - 1; i >= 0; --i) {
        if (extractStoredFileName(Get(i)->FileName()).toUpper() == wanted) {
            index = i;
            return Get(i);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------

TzovOpcListSvgWidgets::TzovOpcListSvgWidgets(bool aDestroyItems)
    : TzovListTemplate(aDestroyItems, &CompareSvgFullFileNames)
{
}

// The list stays sorted by exact, case-sensitive full file name, and Find depends on that order.
int TzovOpcListSvgWidgets::CompareSvgFullFileNames(TzovOpcSvgWidget *aItem1, TzovOpcSvgWidget *aItem2)
{
    return QString::compare(aItem1->FullFileName(), aItem2->FullFileName(), Qt::CaseSensitive);
}

TzovOpcSvgWidget *TzovOpcListSvgWidgets::GetSvgWidgetOverSvgFullFileName(const QString &aFullFileName,
                                                                         int &aIndex) const
{
    // The probe exists only to carry the name to the comparator. MoveFiles uses aIndex as the
    // place to insert even when nothing is found.
    TzovOpcSvgWidget probe(nullptr, aFullFileName);
    return Find(&probe, aIndex) ? Get(aIndex) : nullptr;
}

TzovOpcSvgWidget *TzovOpcListSvgWidgets::GetSvgWidgetOverSvgFullFileName(const QString &aFullFileName) const
{
    int index = 0;
    return GetSvgWidgetOverSvgFullFileName(aFullFileName, index);
}

void TzovOpcListSvgWidgets::MoveFiles(const QMap<QString, QString> &aMoved)
{
    // Moved widgets are taken out first, because their new names change their place in the order.
    // Example: with [a, b, c] and a moved to c, a is extracted, c is found at 1 and removed
    // (deleted if the list owns its items), and the moved widget is inserted at 1, giving [b, c].
    QList<TzovOpcSvgWidget *> moving;
    for (int i = Count() - 1; i >= 0; --i)
        if (aMoved.contains(Get(i)->FullFileName()))
            moving << Extract(Get(i));
    for (TzovOpcSvgWidget *widget : std::as_const(moving)) {
        widget->fFullFileName = aMoved.value(widget->FullFileName());
        int index = 0;
        if (TzovOpcSvgWidget *there = GetSvgWidgetOverSvgFullFileName(widget->FullFileName(), index)) {
            Extract(there);
            if (DestroyItems())
                delete there;
        }
        Insert(index, widget, false);
    }
}

void TzovOpcListSvgWidgets::Load()
{
    for (int i = Count() - 1; i >= 0; --i)
        Get(i)->Load();
}

// Sorted like the SVG list, by exact, case-sensitive full file name.
TzovOpcListOrsanWidgets::TzovOpcListOrsanWidgets(bool aDestroyItems)
    : TzovListTemplate(aDestroyItems, &CompareOrsanFullFileNames)
{
}

int TzovOpcListOrsanWidgets::CompareOrsanFullFileNames(TzovOpcOrsanWidget *aItem1, TzovOpcOrsanWidget *aItem2)
{
    return QString::compare(aItem1->FullFileName(), aItem2->FullFileName(), Qt::CaseSensitive);
}

TzovOpcOrsanWidget *TzovOpcListOrsanWidgets::GetOrsanWidgetOverFullFileName(const QString &aFullFileName,
                                                                            int &aIndex) const
{
    // The probe exists only to carry the name to the comparator.
    TzovOpcOrsanWidget probe(nullptr, aFullFileName);
    return Find(&probe, aIndex) ? Get(aIndex) : nullptr;
}

TzovOpcOrsanWidget *TzovOpcListOrsanWidgets::GetOrsanWidgetOverFullFileName(const QString &aFullFileName) const
{
    int index = 0;
    return GetOrsanWidgetOverFullFileName(aFullFileName, index);
}

void TzovOpcListOrsanWidgets::Load()
{
    // Loads the widgets from last to first.
    for (int i = Count() - 1; i >= 0; --i)
        Get(i)->Load();
}

// ---------------------------------------------------------------------------------------

void TzovOpcWidgetHost::defaultBindingProblem(const TzovOpcBindingProblem &aProblem)
{
    // A fatal problem ends the operation with an exception; any other is logged as a warning under
    // "opc".
    if (aProblem.fatal())
        throw classlib::Exception(aProblem.text);
    classlib::logMessage(classlib::Severity::Warning, QStringLiteral("opc"), aProblem.text);
}
