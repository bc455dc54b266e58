/*
 * Keeps the binding editor's shared state and turns each reported change of the host's binding
 * model into an undo step. Modified and reportModified end in recordStep, which compares a
 * snapshot of the selected object's entries (each saved as binding-file text) with the baseline
 * from takeBaseline or the last step, and pushes a TzovDesignStep when they differ. Undo and redo
 * go through applyStep, which restores the entries from that text via placeOf and listOf, blocks
 * recording while it runs, and then takes a fresh baseline. Before initState there is no selection
 * and no undo stack, so SelectedObj is null and no step is recorded.
 */
#include "designer/zovOpcDesignState.h"

#include "designer/zovOpcObjTree.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/XmlFile.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>

#include <cstring>

// Only warnings and above are logged by default: a step whose binding or text cannot be put back.
Q_LOGGING_CATEGORY(lcDesignUndo, "ulv.designer.undo", QtWarningMsg)

namespace {

bool isSvgObj(const QObject *aObj)
{
    // Null counts as neither kind, so callers may pass SelectedObj() unchecked.
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

bool isOrsanObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovOrsanObj");
}

// Steps of the editor are kept this far back.
constexpr int kUndoLimit = 200;

// Used when nameNextStep was not called since the last recorded change.
QString defaultStepText()
{
    return QStringLiteral("изменение привязки");
}

// Typing into one field is one step while the focus stays in it.
QWidget *typingWidget()
{
    QWidget *focus = QApplication::focusWidget();
    // Only text and spin fields count; with the focus on a button or the tree this gives null, so
    // such steps merge only while m_stepOpen holds.
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus) ||
        qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

} // namespace

// One step of the editor: the entries of one object before and after. The change is made
// when the step is pushed, so its first redo does nothing.
class TzovDesignStep : public QUndoCommand {
public:
    // m_typing is a QPointer, so a field destroyed after the push becomes null and stops any
    // further merge by typing.
    TzovDesignStep(TzovOpcDesignState &aState, TzovDesignSnapshot aBefore, TzovDesignSnapshot aAfter,
                   const QString &aText, QWidget *aTyping)
        : QUndoCommand(aText), m_state(aState), m_before(std::move(aBefore)), m_after(std::move(aAfter)),
          m_typing(aTyping)
    {
    }

    // Every step shares one id, so QUndoStack offers each push to the top step's mergeWith; the
    // cast there assumes every command on the stack is a TzovDesignStep.
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand *aOther) override
    {
        auto other = static_cast<const TzovDesignStep *>(aOther);
        // The new step must start exactly where this one ends, for the same object: snapshots A→B
        // and B→C merge into A→C.
        const bool sameEntries = other->m_before.objName == m_after.objName && other->m_before == m_after;
        const bool sameTyping = m_typing && other->m_typing == m_typing;
        // A matching step merges only within the same event-loop turn or while the focus stays in
        // the same typing field; otherwise it stays a separate step.
        if (!sameEntries || !(m_state.m_stepOpen || sameTyping))
            return false;
        // Only the redo target moves; undo still goes back to this step's own before.
        m_after = other->m_after;
        return true;
    }
    // applyStep blocks recording while it runs, so undoing makes no new step.
    void undo() override { m_state.applyStep(m_before); }
    void redo() override
    {
        if (m_done)
            m_state.applyStep(m_after);
        m_done = true;
    }

private:
    TzovOpcDesignState &m_state;
    TzovDesignSnapshot m_before;
    TzovDesignSnapshot m_after;
    QPointer<QWidget> m_typing;
    bool m_done = false;
};

// The data source, the selection model and the undo stack get aOwner as parent; the state holds
// raw pointers to them. The name index is rebuilt each time the data source sets a form.
void TzovOpcDesignState::initState(QObject *aOwner, std::function<void(TzovOrsanPanel *, const QString &)> aOrsanSelect,
                                   std::function<void(TzovSvgPanel *, const QString &, bool &)> aSvgSelect)
{
    m_components = new TzovOpcListObjsFormDataSource(std::move(aOrsanSelect), std::move(aSvgSelect), aOwner);
    m_components->setLookup(&m_lookup);
    m_components->OnAfterSetForm = [this] { updateNames(); };
    m_selection = new QItemSelectionModel(m_components, aOwner);
    // Also the context of the m_stepOpen timer, so the timer does not fire once the owner is gone.
    m_owner = aOwner;
    m_undo = new QUndoStack(aOwner);
    m_undo->setUndoLimit(kUndoLimit);
}

void TzovOpcDesignState::addFilterForms(const QStringList &aFilterForms)
{
    // Names are compared with letter case, as is the sort.
    for (const QString &name : aFilterForms)
        if (!m_filterForms.contains(name))
            m_filterForms.append(name);
    m_filterForms.sort();
}

QObject *TzovOpcDesignState::SelectedObj() const
{
    // The current index decides, not the set of selected rows.
    return m_selection ? TzovOpcListObjsFormDataSource::GetObjFromNode(m_selection->currentIndex()) : nullptr;
}

TzovOpcObj *TzovOpcDesignState::GetSelectedOpcObj(bool aGetIsTypeName) const
{
    // Null without a form-class binding even when something is selected.
    if (!OpcVclWidget())
        return nullptr;
    QObject *obj = SelectedObj();
    return obj ? m_lookup.GetOpcObjOverObj(obj, aGetIsTypeName, false) : nullptr;
}

QString TzovOpcDesignState::uniqueName(const QObject *aObj) const
{
    if (!aObj)
        return QString();
    bool isSvg = false;
    bool isOrsan = false;
    // The lookup gets true as its second argument here (placeOf passes false); the two kind flags
    // it reports are dropped.
    return m_lookup.GetObjName(aObj, true, isSvg, isOrsan, false);
}

const TzovOpcObjForm *TzovOpcDesignState::nodeOfName(const QString &aName) const
{
    // Lower-cased like the keys updateNames makes, so "Btn1" and "btn1" find the same node.
    return aName.isEmpty() ? nullptr : m_names.value(aName.toLower());
}

QObject *TzovOpcDesignState::objectAgain(const QPointer<QObject> &aObj, const QString &aName) const
{
    // The QPointer is null once the object is destroyed; then the rebuilt name index is asked.
    if (aObj)
        return aObj.data();
    const TzovOpcObjForm *node = nodeOfName(aName);
    return node ? node->GetObj() : nullptr;
}

void TzovOpcDesignState::updateNames()
{
    m_names.clear();
    TzovOpcListObjsForm *list = m_components->ListObjsForm();
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = uniqueName(list->Get(i)->GetObj()).toLower();
        // When two nodes share a name up to letter case, the first in list order is kept.
        if (!m_names.contains(name))
            m_names.insert(name, list->Get(i));
    }
}

void TzovOpcDesignState::CheckDeleteOpcObj(TzovOpcObj *aOpcObj, QObject *aObj)
{
    TzovOpcApplication *app = OpcApplication();
    if (!aOpcObj || !aObj || !app || !OpcVclWidget())
        return;
    // An entry is kept while it is not visible-as-parent or holds rules, an OPC name or always-set
    // properties.
    if (!aOpcObj->VisibleAsParent() || aOpcObj->ListRules()->Count() > 0 || !aOpcObj->OpcName().isEmpty() ||
        aOpcObj->ListSetAlwaysProps()->Count() > 0)
        return;
    TzovOpcListObjs *list = nullptr;
    if (isSvgObj(aObj)) {
        if (TzovOpcSvgWidget *binding = m_lookup.SvgWidgetOfPanel(static_cast<TzovSvgObj *>(aObj)->Panel()))
            list = binding->ListOpcObjs();
    } else if (isOrsanObj(aObj)) {
        // A schematic object's entry may be its type template, so presence in the template list is
        // checked first.
        if (app->ListTypesObjs()->IndexOf(aOpcObj) >= 0)
            list = app->ListTypesObjs();
        else {
            auto panel = static_cast<TzovOrsanObj *>(aObj)->OrsanPanel();
            if (TzovOpcOrsanWidget *binding =
                    panel ? app->ListOrsanWidgets()->GetOrsanWidgetOverFullFileName(panel->getFullFileName()) : nullptr)
                list = binding->ListOpcObjs();
        }
    } else {
        list = OpcVclWidget()->ListOpcObjs();
    }
    // Deleted only when it is in the list the object's kind points to; an entry found elsewhere
    // stays.
    if (list && list->IndexOf(aOpcObj) >= 0)
        list->Delete(aOpcObj);
}

void TzovOpcDesignState::reportModified(bool aRuleChange)
{
    if (TzovOpcVclWidget *binding = OpcVclWidget()) {
        binding->Modified();
        // Rules of a schematic object live in its type template, saved with the templates.
        if (aRuleChange && isOrsanObj(SelectedObj()) && OpcApplication() && OpcApplication()->ListTypesObjs())
            OpcApplication()->ListTypesObjs()->markModified();
    }
    if (m_onSetEventModified)
        m_onSetEventModified();
    // Runs after the host is told, so the snapshot sees the change.
    recordStep();
}

void TzovOpcDesignState::Modified()
{
    // Every change through this entry counts as a rule change.
    reportModified(true);
}

// ---------------------------------------------------------------------------------------
// Steps

TzovDesignEntryPlace TzovOpcDesignState::placeOf(const QObject *aObj, bool aGetIsTypeName) const
{
    TzovDesignEntryPlace place;
    // A None place means no list is looked for: no application, no object, an SVG or schematic
    // object without a panel, or a plain object with no designed window.
    if (!aObj || !OpcApplication())
        return place;
    bool isSvg = false;
    bool isOrsan = false;
    place.name = m_lookup.GetObjName(aObj, false, isSvg, isOrsan, aGetIsTypeName);
    if (isSvg) {
        const TzovSvgPanel *panel = static_cast<const TzovSvgObj *>(aObj)->Panel();
        if (!panel)
            return {};
        place.kind = TzovDesignEntryPlace::Svg;
        place.key = panel->getFullFileName();
    } else if (isOrsan && aGetIsTypeName) {
        // The key stays empty: there is one template list.
        place.kind = TzovDesignEntryPlace::Types;
    } else if (isOrsan) {
        const TzovOrsanPanel *panel = static_cast<const TzovOrsanObj *>(aObj)->OrsanPanel();
        if (!panel)
            return {};
        place.kind = TzovDesignEntryPlace::Orsan;
        place.key = panel->getFullFileName();
    } else if (RulesForm()) {
        place.kind = TzovDesignEntryPlace::Form;
        // The class name is what listOf matches with GetOpcVclWidgetOverClassName.
        place.key = QString::fromLatin1(RulesForm()->metaObject()->className());
    } else {
        return {};
    }
    return place;
}

TzovOpcListObjs *TzovOpcDesignState::listOf(const TzovDesignEntryPlace &aPlace, bool aCreate) const
{
    TzovOpcApplication *app = OpcApplication();
    if (!app)
        return nullptr;
    // Passed to each file lookup and then used as the insert position of a new binding.
    int index = 0;
    switch (aPlace.kind) {
    case TzovDesignEntryPlace::Form: {
        // Form-class bindings are never made here; aCreate is ignored.
        TzovOpcVclWidget *binding = app->ListVclWidgets()->GetOpcVclWidgetOverClassName(aPlace.key);
        return binding ? binding->ListOpcObjs() : nullptr;
    }
    case TzovDesignEntryPlace::Svg: {
        TzovOpcListSvgWidgets *list = app->ListSvgWidgets();
        TzovOpcSvgWidget *binding = list->GetSvgWidgetOverSvgFullFileName(aPlace.key, index);
        if (!binding && aCreate) {
            binding = new TzovOpcSvgWidget(app, aPlace.key);
            list->Insert(index, binding, false);
        }
        return binding ? binding->ListOpcObjs() : nullptr;
    }
    case TzovDesignEntryPlace::Orsan: {
        TzovOpcListOrsanWidgets *list = app->ListOrsanWidgets();
        TzovOpcOrsanWidget *binding = list->GetOrsanWidgetOverFullFileName(aPlace.key, index);
        if (!binding && aCreate) {
            binding = new TzovOpcOrsanWidget(app, aPlace.key);
            list->Insert(index, binding, false);
        }
        return binding ? binding->ListOpcObjs() : nullptr;
    }
    case TzovDesignEntryPlace::Types:
        // The key is not used: there is one template list.
        return app->ListTypesObjs();
    case TzovDesignEntryPlace::None:
        break;
    }
    return nullptr;
}

QString TzovOpcDesignState::entryText(const TzovOpcObj *aEntry)
{
    if (!aEntry)
        return QString();
    classlib::XmlFile document;
    // A whole binding document with one entry, so equal texts mean equal entries and restore can
    // read the text back with LoadFromXML.
    zovOpcXml::newOpcWidgetDocument(document);
    // A list that does not own the entry: it stays in the host's model.
    TzovOpcListObjs list(false);
    list.Add(const_cast<TzovOpcObj *>(aEntry));
    list.SaveToXML(document.root());
    return document.toString();
}

TzovDesignSnapshot TzovOpcDesignState::snapshot(const QObject *aObj) const
{
    TzovDesignSnapshot result;
    result.objName = uniqueName(aObj);
    // The entry is looked up under the type name and under the object's own name. When both give
    // the same place it is recorded once.
    for (bool typeName : {true, false}) {
        const TzovDesignEntryPlace place = placeOf(aObj, typeName);
        if (place.kind == TzovDesignEntryPlace::None)
            continue;
        bool known = false;
        for (const auto &entry : result.entries)
            known = known || entry.first == place;
        if (known)
            continue;
        TzovOpcListObjs *list = listOf(place, false);
        // A missing list or entry is stored as empty text, so restoring this snapshot deletes an
        // entry made since.
        result.entries.append({place, entryText(list ? list->GetOpcObjOverNameDynObj(place.name) : nullptr)});
    }
    return result;
}

void TzovOpcDesignState::takeBaseline()
{
    // During applyStep the baseline is set at its end instead.
    if (!m_applying)
        m_baseline = snapshot(SelectedObj());
}

void TzovOpcDesignState::recordStep()
{
    if (m_applying || !m_undo)
        return;
    const QString text = m_nextStepText.isEmpty() ? defaultStepText() : m_nextStepText;
    // Cleared before the comparisons, so a name set for a change that makes no step is not carried
    // to the next one.
    m_nextStepText.clear();
    TzovDesignSnapshot now = snapshot(SelectedObj());
    // The selection moved since the baseline; the change cannot be tied to an earlier state of
    // this object.
    if (now.objName != m_baseline.objName) {
        // Changed without being shown first: nothing to go back to.
        m_baseline = now;
        return;
    }
    // No net change, e.g. a value typed and then typed back.
    if (now == m_baseline)
        return;
    // The baseline moves to now, so the next step starts where this one ends.
    TzovDesignSnapshot before = std::exchange(m_baseline, now);
    // The push offers the step to the top step's mergeWith, then calls its redo, which does
    // nothing the first time.
    m_undo->push(new TzovDesignStep(*this, std::move(before), std::move(now), text, typingWidget()));
    if (!m_stepOpen) {
        m_stepOpen = true;
        // Cleared on the next event-loop turn.
        QTimer::singleShot(0, m_owner, [this] { m_stepOpen = false; });
    }
}

void TzovOpcDesignState::restore(const TzovDesignSnapshot &aSnapshot)
{
    for (const auto &[place, text] : aSnapshot.entries) {
        // A missing file binding is created only when the text holds an entry to put into it.
        TzovOpcListObjs *list = listOf(place, !text.isEmpty());
        if (!list) {
            qCWarning(lcDesignUndo) << "the binding of" << place.key << "is gone; the step leaves" << place.name;
            continue;
        }
        int index = 0;
        TzovOpcObj *entry = list->GetOpcObjOverNameDynObj(place.name, index);
        if (text.isEmpty()) {
            if (entry)
                list->Delete(entry);
            continue;
        }
        classlib::XmlFile document;
        QString error;
        TzovOpcListObjs read(true);
        if (document.loadFromString(text, &error))
            read.LoadFromXML(document.root());
        // Malformed text, or text holding other than one entry, is skipped with a warning; the
        // other places are still restored.
        if (read.Count() != 1) {
            qCWarning(lcDesignUndo) << "a step of" << place.name << "cannot be read back:" << error;
            continue;
        }
        TzovOpcObj *source = read.Get(0);
        if (!entry) {
            // A new entry goes in at the index the lookup gave.
            entry = new TzovOpcObj(place.name, QString(), false, true);
            list->Insert(index, entry, false);
        }
        entry->setOpcName(source->OpcName());
        entry->setVisibleNoConnected(source->VisibleNoConnected());
        entry->setVisibleAsParent(source->VisibleAsParent());
        // The rules and values read are handed over whole; the entry's own are freed. A read
        // gives the set rules before the write rules: the text's order of them is put back.
        QList<TzovOpcRule *> setRules, writeRules;
        for (int i = 0; i < source->ListRules()->Count(); ++i)
            (source->ListRules()->Get(i)->TypeRule() == trWrite ? writeRules : setRules)
                .append(source->ListRules()->Get(i));
        entry->ListRules()->Clear();
        // The source list gives up ownership without deleting the rules just taken; read then
        // frees only the source entry.
        source->ListRules()->setDestroyItems(false);
        source->ListRules()->Clear();
        // Each ListSetRules or ListWriteRules element takes the next rule of its kind: elements
        // set, write, set give set 1, write 1, set 2.
        for (pugi::xml_node child : document.root().child("ListOpcObjs").children()) {
            QList<TzovOpcRule *> *from = nullptr;
            if (std::strcmp(child.name(), "ListSetRules") == 0)
                from = &setRules;
            else if (std::strcmp(child.name(), "ListWriteRules") == 0)
                from = &writeRules;
            if (from && !from->isEmpty())
                entry->ListRules()->Add(from->takeFirst());
        }
        // Rules beyond the elements found follow, set rules first.
        for (TzovOpcRule *rule : setRules + writeRules)
            entry->ListRules()->Add(rule);
        entry->ListSetAlwaysProps()->Clear();
        // The properties move the same way: ownership is handed over before the source list is
        // cleared.
        source->ListSetAlwaysProps()->setDestroyItems(false);
        for (int i = 0; i < source->ListSetAlwaysProps()->Count(); ++i)
            entry->ListSetAlwaysProps()->Add(source->ListSetAlwaysProps()->Get(i));
        source->ListSetAlwaysProps()->Clear();
    }
}

void TzovOpcDesignState::applyStep(const TzovDesignSnapshot &aSnapshot)
{
    // While set, takeBaseline and recordStep do nothing, so changes reported during the restore
    // make no new step.
    m_applying = true;
    if (m_beforeStep)
        m_beforeStep();
    restore(aSnapshot);
    if (TzovOpcVclWidget *binding = OpcVclWidget())
        binding->Modified();
    for (const auto &entry : aSnapshot.entries)
        if (entry.first.kind == TzovDesignEntryPlace::Types && OpcApplication())
            OpcApplication()->ListTypesObjs()->markModified();
    if (m_onSetEventModified)
        m_onSetEventModified();
    // Cleared before the after hook, so the hook's own calls are not blocked.
    m_applying = false;
    if (m_afterStep)
        m_afterStep(aSnapshot.objName);
    // Taken after the hook has shown the step's object, so the next change compares against the
    // restored entries.
    m_baseline = snapshot(SelectedObj());
}
