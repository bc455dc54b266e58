/*
 * Implements the schematic panel, which hosts a schematic control and turns its document events
 * into runs of three observer lists: change on a new document, select and click on clicks. When it
 * is created the panel joins the current panel list and keeps a weak pointer to it, so that on
 * destruction it leaves that same list only if the list still exists. File names are passed to the
 * control unchanged; orsanFullFileName and the dialog helpers resolve or build names apart from
 * that. TzovOrsanObj reads an object's ids and type through weak pointers, so an object whose
 * document was reopened reads as absent.
 */
#include "components/schematic/zovOrsan.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/schematic/Document.h"
#include "platform/schematic/DocumentView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace {

// Caption of the open-file dialog shown by ChangeFileNameDialog.
const QString kDialogTitle = QStringLiteral("Выберите файл схемы Орсан");
// The filter as the system words it: description and patterns in pairs, "|" between.
const QString kDialogFilter = QStringLiteral("Файлы схем в формате Орсан(*.sde;*.xsde)|*.sde;*.xsde|Все файлы|*.*");

// Accepts both separators, so names written with either are split the same way.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// A drive letter, a network share ("\\server\share"), or a local absolute path, which on
// this platform is what a drive is elsewhere. A lone leading "\" has no drive: it stays
// under the base folder.
bool hasOwnRoot(const QString &name)
{
    // A drive is one ASCII letter followed by ":", for example "c:ПС.xsde"; non-ASCII letters do
    // not count as drives.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 0x80 && name[0].isLetter())
        return true;
    // Two leading separators of either kind mark a network share, such as "\\server\share".
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]))
        return true;
    // A single leading "\" does not match here, so a name such as "\ПС.xsde" is resolved under the
    // base folder.
    return name.startsWith(QLatin1Char('/'));
}

// The folder part of a name with its trailing separator; empty when there is none.
QString folderPart(const QString &name)
{
    // Scans from the end for the last separator or drive colon and keeps everything up to and
    // including it: "C:\Схемы\ПС.xsde" gives "C:\Схемы\", and a bare name gives empty.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (isSeparator(name[i]) || name[i] == QLatin1Char(':'))
            return name.left(i + 1);
    }
    return {};
}

// Returns nullopt for a missing parameter and the value for a present one, even an empty one;
// NameType uses this to tell "present but empty" apart from "missing".
std::optional<QString> paramValueOf(const schematic::Object *obj, const QString &name)
{
    if (const schematic::Param *param = obj->params()->item(name))
        return param->value();
    return std::nullopt;
}

} // namespace

// aFileName.front() further down is only reached once the empty check has returned for an empty
// name. For example, "Схемы\..\.\ПС.xsde" with "/opt/ulv/" becomes "/opt/ulv/Схемы/.././ПС.xsde",
// which folds to "/opt/ulv/ПС.xsde".
QString orsanFullFileName(const QString &aFileName, const QString &aFilePath)
{
    if (aFileName.isEmpty())
        return {};
    if (hasOwnRoot(aFileName))
        return aFileName;
    QString joined = aFilePath;
    // A base folder given without its trailing separator still names a folder.
    if (!joined.isEmpty() && !isSeparator(joined.back()) && !isSeparator(aFileName.front()))
        joined += QLatin1Char('/');
    joined += aFileName;
    // "\" is turned into "/" before cleaning, so QDir folds ".." and "." in Windows-style names as
    // well.
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With an empty base the joined name stays relative, and QFileInfo resolves it against the
    // current folder before cleanPath folds it.
    return QDir::cleanPath(QFileInfo(joined).absoluteFilePath());
}

// Worked example: the pairs ("…Орсан(*.sde;*.xsde)", "*.sde;*.xsde") and ("Все файлы", "*.*")
// become "…Орсан(*.sde *.xsde);;Все файлы (*)".
QString orsanFileDialogFilter()
{
    // File dialogs here take "description (pattern pattern);;...": each description keeps its
    // wording, its own pattern list is spelt with blanks, and "*.*" means every file.
    const QStringList parts = kDialogFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Reads description and pattern in pairs; a trailing description without a pattern is skipped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        // own is the description's parenthesised pattern text with the original ";". When the
        // description already ends with it, it is cut off, so that the blank-separated form
        // replaces it and is not added twice.
        const QString own = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        if (description.endsWith(own))
            description.chop(own.size());
        else
            description += QLatin1Char(' ');
        filters << description + QLatin1Char('(') + patterns + QLatin1Char(')');
    }
    return filters.join(QLatin1String(";;"));
}

// ---- TzovOrsanPanel ----

TzovOrsanPanel::TzovOrsanPanel(QWidget *aOwner) : QWidget(aOwner)
{
    // The view is a Qt child of the panel, so it is destroyed with the panel; m_control holds it
    // weakly.
    auto *control = new schematic::DocumentView(this);
    m_control = control;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);

    // The lists are created before joining, because the list observer can subscribe to the panel
    // as soon as it hears lnAdded.
    fListChangeObjsNotify = std::make_unique<TzovOrsanListChangeObjsNotify>();
    fListSelectObjsNotify = std::make_unique<TzovOrsanListSelectObjsNotify>();
    fListClickObjsNotify = std::make_unique<TzovOrsanListEventsObjNotify>();

    TzovOrsanListPanels *list = orsanPanelList();
    // m_panelList is set only when Join succeeds, and the destructor leaves only the list stored
    // here.
    if (list && list->Join(this))
        m_panelList = list;
    else
        qCWarning(lcPanels, "TzovOrsanPanel made without a panel list (before initOrsanPanels()): it is in no list");

    // Set after joining, so the list observer cannot see FilePath at lnAdded time.
    fFilePath = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    // Each document event of the control is forwarded to the panel's public handler of the same
    // kind.
    control->setOnDocCreate(
        [this](schematic::DocumentView *sender, schematic::Document *doc) { DoDocCreate(sender, doc); });
    control->setOnDocClick([this](schematic::DocumentView *sender, schematic::Document *doc,
                                  const schematic::UiEventInfo &info) { DoDocClick(sender, doc, info); });
    control->setOnDocRightClick([this](schematic::DocumentView *sender, schematic::Document *doc,
                                       const schematic::UiEventInfo &info) { DoDocRightClick(sender, doc, info); });
    control->setOnDocDblClick([this](schematic::DocumentView *sender, schematic::Document *doc,
                                     const schematic::UiEventInfo &info) { DoDocDblClick(sender, doc, info); });

    // Set last, once the handlers are in place; the tests expect mode 1 even after an observer
    // threw on joining.
    control->electricModel()->setMode(1);
}

TzovOrsanPanel::~TzovOrsanPanel()
{
    // The control outlives this body (it is a child); it must not call back into a panel
    // that is going.
    if (schematic::DocumentView *control = m_control.data()) {
        // Clears the handlers, whose lambdas capture this, so the child control cannot call into
        // the panel after its body has run.
        control->setOnDocCreate({});
        control->setOnDocClick({});
        control->setOnDocRightClick({});
        control->setOnDocDblClick({});
    }

    // Once the lists are freed, Add calls give 0 and Remove calls do nothing, which is what a list
    // observer sees at lnDeleted.
    fListChangeObjsNotify.reset();
    fListSelectObjsNotify.reset();
    fListClickObjsNotify.reset();

    // Null when the panel never joined a list or when that list has been destroyed since
    // (finalized or gone with its services object); in either case nothing is touched.
    if (TzovOrsanListPanels *list = m_panelList.data())
        list->Leave(this);
}

void TzovOrsanPanel::setFileName(const QString &value)
{
    // The control is called first: if it throws, fFileName keeps its old value. The change
    // observers run inside this call, through DoDocCreate, and read the name the control reports.
    m_control->setFileName(value);
    fFileName = value;
}

QString TzovOrsanPanel::getFullFileName() const
{
    return orsanFullFileName(fFileName, fFilePath);
}

bool TzovOrsanPanel::ChangeFileNameDialog()
{
    // The dialog starts in the folder part of the current FileName, which is empty when the name
    // has no folder. The answer is empty when the user cancels.
    const QString chosen =
        classlib::ui().openFileName(kDialogTitle, folderPart(fFileName), orsanFileDialogFilter(), this);
    if (chosen.isEmpty())
        return false;
    // A non-empty answer is always loaded, even when it is the file already shown, so the change
    // observers run again.
    setFileName(chosen);
    return true;
}

QString TzovOrsanPanel::GetOrsanId(const schematic::Object *obj)
{
    if (!obj)
        return {};
    // Missing parameters count as empty: key "A" with purpose "B" gives "A+B", a lone purpose
    // gives "+B", and neither gives "+".
    const QString id = paramValueOf(obj, zovOrsanParams::key).value_or(QString()) + QLatin1Char('+') +
                       paramValueOf(obj, zovOrsanParams::purpose).value_or(QString());
    // A lone "+" means both parts are empty, and is reported as the empty id.
    return id == QLatin1String("+") ? QString() : id;
}

schematic::Object *TzovOrsanPanel::getOrsanObjOverId(const QString &id) const
{
    // Looks the id up in the document's binding-id index; the tests show that the empty id and "+"
    // find nothing.
    return Document()->findViewIndex(zovOrsanParams::bindingIndex, id);
}

schematic::Document *TzovOrsanPanel::Document() const
{
    return m_control->document();
}

int TzovOrsanPanel::AddChangeObjNotify(TzovOrsanChangeObjsNotify aChangeObjsNotify)
{
    // A null list means the panel is being destroyed; returning 0 tells the caller the
    // subscription was not made.
    return fListChangeObjsNotify ? fListChangeObjsNotify->Add(std::move(aChangeObjsNotify)) : 0;
}

void TzovOrsanPanel::AddChangeObjNotify(TzovOrsanChangeObjsNotify aChangeObjsNotify, int aIdNotify)
{
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->Add(std::move(aChangeObjsNotify), aIdNotify);
}

void TzovOrsanPanel::RemoveChangeObjNotify(int aIdNotify)
{
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->Remove(aIdNotify);
}

int TzovOrsanPanel::AddSelectObjNotify(TzovOrsanSelectObjNotify aSelectObjsNotify)
{
    return fListSelectObjsNotify ? fListSelectObjsNotify->Add(std::move(aSelectObjsNotify)) : 0;
}

void TzovOrsanPanel::AddSelectObjNotify(TzovOrsanSelectObjNotify aSelectObjsNotify, int aIdNotify)
{
    if (fListSelectObjsNotify)
        fListSelectObjsNotify->Add(std::move(aSelectObjsNotify), aIdNotify);
}

void TzovOrsanPanel::RemoveSelectObjNotify(int aIdNotify)
{
    if (fListSelectObjsNotify)
        fListSelectObjsNotify->Remove(aIdNotify);
}

bool TzovOrsanPanel::HasSelectObjNotify(int aIdNotify) const
{
    return fListSelectObjsNotify && fListSelectObjsNotify->Contains(aIdNotify);
}

bool TzovOrsanPanel::HasChangeObjNotify(int aIdNotify) const
{
    return fListChangeObjsNotify && fListChangeObjsNotify->Contains(aIdNotify);
}

int TzovOrsanPanel::AddClickObjNotify(TzovOrsanEventObjNotify aEventObjNotify)
{
    return fListClickObjsNotify ? fListClickObjsNotify->Add(std::move(aEventObjNotify)) : 0;
}

void TzovOrsanPanel::RemoveClickObjNotify(int aIdNotify)
{
    if (fListClickObjsNotify)
        fListClickObjsNotify->Remove(aIdNotify);
}

void TzovOrsanPanel::DoDocCreate(schematic::DocumentView *Sender, schematic::Document *Doc)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Doc);
    // Takes the name from the control before running the observers, so they read the file of the
    // new document; an empty name gives an empty FileName.
    fFileName = m_control->fileName();
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->RunNotify(this);
}

void TzovOrsanPanel::DoDocClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                                const schematic::UiEventInfo &DocEventInfo)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Doc);
    // A click that touches no object runs no observer at all.
    schematic::Object *touched = DocEventInfo.touched();
    if (!touched)
        return;
    // Both ids are read before any observer runs: a select observer may reopen the file,
    // which frees the object, and the click must still name what was clicked.
    const QString rtid = QString::number(touched->rtid());
    const QString id = GetOrsanId(touched);
    // The guard lets the select run destroy the panel: the click run is then skipped.
    const QPointer<TzovOrsanPanel> self(this);
    if (fListSelectObjsNotify)
        fListSelectObjsNotify->RunNotify(this, rtid);
    // The id was read before the select observers ran, so the click reports the object that was
    // clicked even if an observer replaced the document.
    if (self && fListClickObjsNotify)
        fListClickObjsNotify->RunNotify(this, id, teLeftClick);
}

void TzovOrsanPanel::DoDocRightClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                                     const schematic::UiEventInfo &DocEventInfo)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Doc);
    runClick(DocEventInfo, teRightClick);
}

void TzovOrsanPanel::DoDocDblClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                                   const schematic::UiEventInfo &DocEventInfo)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Doc);
    runClick(DocEventInfo, teLeftDblClick);
}

void TzovOrsanPanel::runClick(const schematic::UiEventInfo &DocEventInfo, TzovTypeEvent aTypeEvent)
{
    // Shared by right and double clicks: only the click list runs, with the binding id, which may
    // be empty.
    schematic::Object *touched = DocEventInfo.touched();
    if (touched && fListClickObjsNotify)
        fListClickObjsNotify->RunNotify(this, GetOrsanId(touched), aTypeEvent);
}

// ---- TzovOrsanObj ----

TzovOrsanObj::TzovOrsanObj(TzovOrsanPanel *aOrsanPanel, schematic::Object *aIntf, QObject *parent)
    : QObject(parent), fIntf(aIntf), fOrsanPanel(aOrsanPanel)
{
}

QString TzovOrsanObj::IdLink() const
{
    // GetOrsanId takes a null object as the empty id, so an object that has been destroyed reads
    // as "".
    return TzovOrsanPanel::GetOrsanId(fIntf.data());
}

int TzovOrsanObj::RTID() const
{
    // 0 stands for an absent object.
    return fIntf ? fIntf->rtid() : 0;
}

QString TzovOrsanObj::NameType() const
{
    const schematic::Object *obj = fIntf.data();
    if (!obj)
        return {};
    // A present parameter wins even when its value is empty, so the fallback is read only when
    // "CIM_ZOV" is missing.
    if (auto value = paramValueOf(obj, zovOrsanParams::typeName))
        return *value;
    return paramValueOf(obj, zovOrsanParams::typeNameFallback).value_or(QString());
}

// ---- unit state ----

TzovOrsanListPanels *orsanPanelList()
{
    // The list belongs to the current services object, so a different services object being
    // current gives a different list or null.
    return currentPanelList<TzovOrsanListPanels>();
}

void initOrsanPanels()
{
    // Per the header, creates the list only when the current services object has none yet.
    installPanelList<TzovOrsanListPanels>();
}

void finalizeOrsanPanels()
{
    // Panels that are still alive keep a weak pointer to this list, so they find it null
    // afterwards.
    removePanelList<TzovOrsanListPanels>();
}
