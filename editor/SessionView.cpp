/*
 * Keeps the project session's stored texts in step with the live editor: the application object,
 * each window, the window list and the OPC link texts of window classes and pictures, each under
 * its own key. opened seeds the session from the live state, commit turns each edit into a step by
 * comparing live texts with the session's, and restore, run when the session reports restored
 * documents, rebuilds the application object, windows and links from the session's texts and puts
 * tabs, tree and selection back in order. Link texts are also held in m_heldBindings, so link
 * changes made outside any step can be noticed and left alone. The dynamization designer is let go
 * with letDesignerGo before anything it shows is replaced, and attached again with designAgain
 * afterwards, in that order.
 */
#include "SessionView.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"
#include "DesignSurface.h"
#include "EditorActions.h"
#include "PagesForm.h"
#include "ProjectController.h"
#include "PropertiesForm.h"
#include "StructureForm.h"

#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/ProjectPaths.h"
#include "shell/VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesigner.h"
#include "opccore/model/zovOpcWidgets.h"

#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

using namespace classlib;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

const QString SessionView::ApplicationKey =
    ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ApplicationObject;
const QString SessionView::ListKey = ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ListOfForms;

// Key of a window's text: the static folder, a slash and the window's object name; restore cuts
// the name back out from just past that slash.
QString SessionView::windowKey(const QString &name)
{
    return ProjectNames::StaticFolder + QLatin1Char('/') + name;
}

// Key of a window class's link text, under the session's state prefix; with an empty class name it
// is the bare prefix that bindingOf strips.
QString SessionView::bindingKey(const QString &className)
{
    return ProjectSession::StatePrefix + ProjectNames::DynamicFolder + QLatin1Char('/') + className;
}

// Key of a picture's link text, built from its full file name, so moving the file changes the key,
// which moveFiles handles.
QString SessionView::pictureBindingKey(const QString &fullFileName)
{
    return ProjectSession::StatePrefix + QStringLiteral("picture:") + fullFileName;
}

namespace {
// Null when there is no OPC application or it has no class-binding list; otherwise the list's
// lookup by class name decides.
TzovOpcVclWidget *classBinding(TzovOpcApplication *app, const QString &className)
{
    if (!app || !app->ListVclWidgets())
        return nullptr;
    return app->ListVclWidgets()->GetOpcVclWidgetOverClassName(className);
}

// The links as the binding's file holds them (none without a file), in the text the core
// gives of its objects.
std::optional<QByteArray> fileText(TzovOpcWidget *binding)
{
    // For a binding of neither kind the file name stays empty.
    QString file;
    if (auto *vcl = dynamic_cast<TzovOpcVclWidget *>(binding))
        file = vcl->getFullFileName();
    else if (auto *picture = dynamic_cast<TzovOpcSvgWidget *>(binding))
        file = picture->bindingFileName();
    try {
        // A scratch binding of no host reads the file and reports nothing to the engineer.
        TzovOpcSvgWidget scratch(nullptr, QString());
        scratch.LoadFromFile(file);
        return scratch.objectsText();
    } catch (const Exception &e) {
        qCWarning(lcEditor).noquote() << "links not taken from" << file << ":" << e.message();
        // A failed read is logged and gives no text, so callers skip the binding rather than take
        // an empty one.
        return std::nullopt;
    }
}

// True for keys under the static folder except the application object's and the window list's,
// which share that folder.
bool isWindowKey(const QString &key)
{
    return key.startsWith(ProjectNames::StaticFolder + QLatin1Char('/')) && key != SessionView::ApplicationKey &&
           key != SessionView::ListKey;
}
} // namespace

// Parented to the configuration; restore runs whenever the session reports restored documents.
SessionView::SessionView(TFormConfig *config, ProjectSession *session)
    : QObject(config), m_config(config), m_session(session)
{
    connect(session, &ProjectSession::documentsRestored, this, &SessionView::restore);
}

void SessionView::opened(const QString &folder)
{
    ProjectSession::Documents documents;
    // The list as it is on disk: a save keeps it while it names the same windows.
    QByteArray list;
    // Only the list is taken from disk; windows, application and links come from the live objects
    // below, so liveTexts writes a new list only when the live window names differ from this one.
    if (!folder.isEmpty() && readProjectFile(folder + QLatin1Char('/') + ListKey, &list))
        documents.insert(ListKey, list);
    // Tracking of link texts starts over for the newly opened project.
    m_heldBindings.clear();
    m_changingBindings.clear();
    m_foreignBindings.clear();
    m_session->open(folder, documents);
    // With all set, every window and every loaded binding is read, so the session starts from the
    // whole live state, taken in through adopt rather than record.
    const ProjectSession::Change texts = liveTexts(nullptr, true);
    // The link texts just read become the held baseline that takeForeignBinding compares the live
    // links against.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key().startsWith(ProjectSession::StatePrefix) && it.value())
            m_heldBindings.insert(it.key(), *it.value());
    m_session->adopt(texts);
}

// Builds the texts the session would need to match the live state; a key mapped to nullopt stands
// for a window that is gone. The application object is always written; a window only when all is
// set, when it is only, or when the session has no text for it yet; a loaded binding only when all
// is set or the session already holds it.
ProjectSession::Change SessionView::liveTexts(TFormSvg *only, bool all) const
{
    ProjectSession::Change texts;
    if (m_config->ApplicationObject) {
        try {
            // A failed write leaves the application key out of the result.
            texts.insert(ApplicationKey, writeComponentText(m_config->ApplicationObject));
        } catch (const Exception &e) {
            qCWarning(lcEditor).noquote() << "application object not taken:" << e.message();
        }
    }
    QStringList names;
    QSet<QString> live;
    for (TFormSvg *w : m_config->windows()) {
        names << w->objectName();
        const QString key = windowKey(w->objectName());
        live.insert(key);
        // Example: for an edit on window "Main" passed as only, "Main" is written again while the
        // other windows are left out, unless one has no stored text yet.
        if (all || w == only || !m_session->document(key)) {
            QByteArray text;
            // A window that fails to save is left out rather than given an empty text.
            if (TFormSvg::SaveToText(w, &text))
                texts.insert(key, text);
        }
    }
    // Session keys of windows no longer open map to nullopt, marking them removed.
    for (const QString &key : m_session->documents().keys())
        if (isWindowKey(key) && !live.contains(key))
            texts.insert(key, std::nullopt);
    // What the core has not read is still its file, which no step changed.
    const QMap<QString, TzovOpcWidget *> bindings = loadedBindings();
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        if (all || m_session->document(it.key()))
            texts.insert(it.key(), it.value()->objectsText());
    const ProjectSession::Text list = m_session->document(ListKey);
    // The list is written only when absent or when its names, in order, differ from the live
    // windows; a change of order alone therefore gives a new list.
    if (!list || listedNames(*list) != names) {
        IXMLListOfForms fresh = NewFormList();
        for (const QString &n : names)
            fresh->Add().setFormName(n);
        texts.insert(ListKey, fresh->xml().toBytes());
    }
    return texts;
}

// Example: a label "Label1" on window "Main" gives "Main/Label1", the window itself gives "Main",
// and an object DesignSurface::WindowOf places on no window gives an empty string.
QString SessionView::focusOf(const QObject *object)
{
    if (!object)
        return QString();
    const TFormSvg *window = DesignSurface::WindowOf(const_cast<QObject *>(object));
    if (!window)
        return QString();
    return window == object ? window->objectName() : window->objectName() + QLatin1Char('/') + object->objectName();
}

// The inverse of focusOf: "Main/Label1" finds Label1 among Main's children, "Main" returns the
// window, and an empty focus or an unknown window gives null.
QObject *SessionView::focused(const QString &focus) const
{
    if (focus.isEmpty())
        return nullptr;
    const QString windowName = focus.section(QLatin1Char('/'), 0, 0);
    // Taking every field from the second on keeps any further slashes in the child name.
    const QString name = focus.section(QLatin1Char('/'), 1);
    for (TFormSvg *w : m_config->windows()) {
        if (w->objectName() != windowName)
            continue;
        if (name.isEmpty())
            return w;
        // Gone with the step: its window.
        QObject *found = w->findChild<QObject *>(name);
        return found ? found : w;
    }
    return nullptr;
}

// Records an edit as a step; false when no project is open or a restore is running, so the
// rebuilding done in restore never records steps of its own. A step that changes only link texts
// goes to commitDesigner; any other step starts a new designer run.
bool SessionView::commit(const QString &text, QObject *subject, const QString &was)
{
    if (!m_session->isOpen() || m_restoring)
        return false;
    ProjectSession::Focus focus;
    // The focus after the step is the subject, else the editor's selection, else the designed
    // window; the focus before is was, or the same as after when was is empty.
    QObject *what = subject ? subject : m_config->surface()->SelectedObject.data();
    focus.after = focusOf(what ? what : m_config->DesignedWindow.data());
    focus.before = was.isEmpty() ? focus.after : was;
    // A subject on no window (the application object aside: a collection's item, a field
    // being replaced) may lie on any of them.
    TFormSvg *only = subject ? DesignSurface::WindowOf(subject) : nullptr;
    // Bindings loaded since the last step are adopted from their files first, so the comparison
    // below shows this step's change to them rather than their whole text as new.
    holdNewBindings();
    m_changingBindings.clear();
    // Links changed since the last step (the binding designer reports each change of its
    // own) belong to this step.
    const ProjectSession::Change texts = liveTexts(only, !only && subject != m_config->ApplicationObject);
    // linksOnly holds only when something changed and every changed key is a link key; an empty
    // difference goes to record with no run number.
    const ProjectSession::Change changed = m_session->differences(texts);
    bool linksOnly = !changed.isEmpty();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        linksOnly = linksOnly && it.key().startsWith(ProjectSession::StatePrefix);
    // The new link texts become the held baseline before recording, so takeForeignBinding does not
    // take them for changes made outside the steps.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key().startsWith(ProjectSession::StatePrefix) && it.value())
            m_heldBindings.insert(it.key(), *it.value());
    if (linksOnly)
        return commitDesigner(text, texts, focus);
    // A component step ends any designer run, so the next designer change gets a number of its
    // own.
    ++m_designerRun;
    const bool recorded = m_session->record(text, texts, -1, focus);
    // A component added, cut, deleted or renamed on the window the designer shows: its tree
    // would list what is no longer there and take edits nothing keeps.
    TFormConfig *c = m_config;
    // The designer is attached again only after a recorded step that could touch the window it
    // shows: one on that window, or one on no single window.
    if (recorded && c->DesignForm && c->DesignedWindow && (!only || only == c->DesignedWindow))
        designAgain(letDesignerGo(), nullptr);
    return recorded;
}

// Records a link-only step under a designer run number: the number grows for each new change, but
// stays the same for changes reported in one turn of the event loop and for successive keys typed
// into the same text or spin field of the designer.
bool SessionView::commitDesigner(const QString &text, const ProjectSession::Change &texts,
                                 const ProjectSession::Focus &stepFocus)
{
    // Typing into one of the designer's fields reports every key; its action reports each
    // change it makes (a dialog's OK) in one turn of the event loop.
    QWidget *focus = QApplication::focusWidget();
    QWidget *designer = m_config->DesignForm.data();
    QWidget *typing = nullptr;
    if (focus && designer && designer->isAncestorOf(focus) &&
        (qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus) ||
         qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)))
        typing = focus;
    // Example: typing "12" into one line edit reports two changes with one run number, even across
    // turns; a change from another field gets a new number.
    if (!m_designerTurn && !(typing && typing == m_designerTyping))
        ++m_designerRun;
    m_designerTyping = typing;
    if (!m_designerTurn) {
        m_designerTurn = true;
        // The flag is cleared once control is back in the event loop, ending the turn.
        QTimer::singleShot(0, this, [this] { m_designerTurn = false; });
    }
    return m_session->record(text, texts, m_designerRun, stepFocus);
}

// Only bindings the core has loaded are listed; class bindings are keyed by class name, picture
// bindings by full file name.
QMap<QString, TzovOpcWidget *> SessionView::loadedBindings() const
{
    QMap<QString, TzovOpcWidget *> out;
    TzovOpcApplication *app = m_config->m_opcApplication;
    if (!app)
        return out;
    if (app->ListVclWidgets())
        for (TzovOpcVclWidget *binding : *app->ListVclWidgets())
            if (binding->isLoaded())
                out.insert(bindingKey(binding->ClassNameWidget()), binding);
    if (app->ListSvgWidgets())
        for (TzovOpcSvgWidget *binding : *app->ListSvgWidgets())
            if (binding->isLoaded())
                out.insert(pictureBindingKey(binding->FullFileName()), binding);
    return out;
}

// The class prefix is tried first; a picture key is looked up by the full file name that follows
// its prefix.
TzovOpcWidget *SessionView::bindingOf(const QString &key) const
{
    TzovOpcApplication *app = m_config->m_opcApplication;
    const QString classPrefix = bindingKey(QString());
    const QString picturePrefix = pictureBindingKey(QString());
    if (key.startsWith(classPrefix))
        return classBinding(app, key.mid(classPrefix.size()));
    if (key.startsWith(picturePrefix) && app && app->ListSvgWidgets())
        return app->ListSvgWidgets()->GetSvgWidgetOverSvgFullFileName(key.mid(picturePrefix.size()));
    return nullptr;
}

// For each loaded binding the session has no text for, the text of its file is adopted as the text
// before the change; a binding whose file cannot be read is skipped and stays out of the session.
void SessionView::holdNewBindings()
{
    const QMap<QString, TzovOpcWidget *> bindings = loadedBindings();
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
        if (m_session->document(it.key()))
            continue;
        // Read since the last step: nothing but the change in hand can have touched it.
        const std::optional<QByteArray> text = fileText(it.value());
        if (!text)
            continue;
        m_session->adopt({{it.key(), *text}});
        m_heldBindings.insert(it.key(), *text);
    }
}

// Readies a window class's links before they change: adopts their current text when the session
// has none, else first takes in any change made outside the steps, then marks the key as changing.
// Nothing happens without an open session, a window or a binding of that class.
void SessionView::keepBinding(QObject *window)
{
    if (!m_session->isOpen() || !window)
        return;
    // The class name of the window's meta-object makes the key, so every window of one class
    // shares one link text.
    const QString className = QString::fromLatin1(window->metaObject()->className());
    const QString key = bindingKey(className);
    TzovOpcVclWidget *binding = classBinding(m_config->m_opcApplication, className);
    if (!binding)
        return;
    if (!m_session->document(key)) {
        const QByteArray text = binding->objectsText();
        m_session->adopt({{key, text}});
        m_heldBindings.insert(key, text);
    } else {
        takeForeignBinding(key);
    }
    m_changingBindings.insert(key);
}

bool SessionView::takeForeignBinding(const QString &key)
{
    TzovOpcWidget *binding = bindingOf(key);
    // Needs a loaded binding and a held baseline; without them there is nothing to compare and
    // false is returned.
    if (!binding || !binding->isLoaded() || !m_heldBindings.contains(key))
        return false;
    const QByteArray live = binding->objectsText();
    if (live == m_heldBindings.value(key))
        return false;
    qCInfo(lcEditor).noquote() << "window-class links changed outside the steps:" << key;
    // The key is marked foreign, so restore leaves these links as they are; the live text becomes
    // both the baseline and the session's text.
    m_foreignBindings.insert(key);
    m_heldBindings.insert(key, live);
    m_session->adopt({{key, live}});
    return true;
}

// Takes in every difference between the live state and the session through adopt, not as a step;
// any difference found here no step made, and is logged at debug level.
void SessionView::sync()
{
    if (!m_session->isOpen())
        return;
    const ProjectSession::Change missed = m_session->differences(liveTexts(nullptr, true));
    if (!missed.isEmpty())
        qCDebug(lcEditor) << "taken at the save, no step made them:" << missed.keys();
    m_session->adopt(missed);
}

// The window names a list text holds, in its order; a list that fails to load gives an empty list.
QStringList SessionView::listedNames(const QByteArray &list) const
{
    IXMLListOfForms parsed = NewFormList();
    QStringList names;
    if (!parsed->xml().loadFromBytes(list, ListKey))
        return names;
    for (int i = 0; i < parsed->Count(); ++i)
        names << parsed->Item(i).FormName();
    return names;
}

// Rebuilds the live state from the session's texts for the given keys, then puts back window
// order, tree, selection and the designer; m_restoring keeps commit from recording while this
// runs.
void SessionView::restore(const QStringList &keys)
{
    TFormConfig *c = m_config;
    m_restoring = true;
    // What the step changed is selected, where it still is; else what was selected.
    const QString stepFocus = m_session->restoredFocus();
    const QString selected = focusOf(c->surface()->SelectedObject.data());
    // A designer action that goes on after this is another step.
    ++m_designerRun;
    // The designer edits a live window that may be about to go, and shows links about to
    // be replaced.
    const QString designed = letDesignerGo();
    // The selection is cleared and switched off while windows are removed and loaded.
    c->surface()->clear();
    c->surface()->SelectionEnabled = 0;
    for (const QString &key : keys) {
        const ProjectSession::Text text = m_session->document(key);
        // With no application text the current object stays.
        if (key == ApplicationKey) {
            if (text)
                replaceApplication(*text);
            continue;
        }
        if (key.startsWith(ProjectSession::StatePrefix)) {
            TzovOpcWidget *binding = bindingOf(key);
            if (!binding || !text)
                continue;
            // A link change made outside the steps since the baseline is taken in first; once the
            // key is marked foreign the stored text is not applied.
            takeForeignBinding(key);
            if (m_foreignBindings.contains(key)) {
                // Put back whole they would take away what the designer did since.
                qCWarning(lcEditor).noquote() << "links changed outside the steps are left as they are:" << key;
                m_config->SetStatusText(QStringLiteral("ОРС-привязки изменены вне шагов правки и не возвращены"));
                continue;
            }
            // The baseline is set before the text is applied, so a later takeForeignBinding
            // compares against the restored text.
            m_heldBindings.insert(key, *text);
            try {
                binding->setObjectsText(*text);
            } catch (const Exception &e) {
                qCWarning(lcEditor).noquote() << "window-class links not restored:" << e.message();
            }
            continue;
        }
        if (!isWindowKey(key))
            continue;
        // The window name is what follows the static folder and its slash; a live window of that
        // name is removed and, when the step has a text, loaded again, so a key with no text
        // leaves the window removed.
        const QString name = key.mid(ProjectNames::StaticFolder.size() + 1);
        for (TFormSvg *w : c->windows())
            if (w->objectName() == name)
                removeWindow(w);
        if (text)
            loadWindow(name, *text);
    }
    // The windows in the list's order, as the save writes them.
    if (const ProjectSession::Text list = m_session->document(ListKey)) {
        const QStringList order = listedNames(*list);
        // Example: with the list ["A", "B"], a window "C" not listed gets index -1 and sorts
        // before both; stable_sort keeps such windows in their present order, and a pointer gone
        // null gets the index of an empty name.
        std::stable_sort(c->WindowList.begin(), c->WindowList.end(),
                         [&order](const QPointer<TFormSvg> &a, const QPointer<TFormSvg> &b) {
                             return order.indexOf(a ? a->objectName() : QString()) <
                                    order.indexOf(b ? b->objectName() : QString());
                         });
    }
    // The tabs and the tree show the windows in that order too, the project's node first.
    QTabWidget *tabs = c->pages()->pageControl();
    QTreeWidget *tree = c->structure()->TreeView1;
    // The application object's node goes to the top of the tree; window nodes follow it from
    // position 1.
    if (c->ApplicationObject)
        if (QTreeWidgetItem *node = c->structure()->FindNode(c->ApplicationObject))
            tree->insertTopLevelItem(0, tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
    const QList<TFormSvg *> ordered = c->windows();
    for (int i = 0; i < ordered.size(); ++i) {
        // Each window's tab, found as the page that contains the window, is moved to the window's
        // place in the list.
        for (int at = 0; at < tabs->count(); ++at)
            if (at != i && tabs->widget(at)->isAncestorOf(ordered.at(i)))
                tabs->tabBar()->moveTab(at, i);
        if (QTreeWidgetItem *node = c->structure()->FindNode(ordered.at(i))) {
            // A node's expanded state is read before it is taken out of the tree and set again
            // after it is put back.
            const bool open = node->isExpanded();
            tree->insertTopLevelItem(i + 1, tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
            node->setExpanded(open);
        }
    }
    // Selection is switched on and commit allowed again before reselecting.
    c->surface()->SelectionEnabled = 1;
    m_restoring = false;
    // Reselection tries the object the step changed, then what was selected before, then the first
    // window.
    QObject *reselect = focused(stepFocus);
    if (!reselect)
        reselect = focused(selected);
    if (!reselect && !c->windows().isEmpty())
        reselect = c->windows().first();
    if (reselect) {
        // The designer follows below, on what it showed, not on the editor's selection.
        QPointer<QWidget> designer = std::exchange(c->DesignForm, nullptr);
        c->structure()->SelectNode(reselect);
        c->surface()->SelectObject(reselect);
        c->DesignForm = designer;
    }
    // The designer goes back to the window it showed, looked up again by key, or, when it showed
    // none, to the window of the reselected object.
    designAgain(designed, reselect);
    // The inspector's rows are rebuilt since the object it showed may have been replaced.
    if (c->inspector())
        c->inspector()->refresh();
    c->actions()->updateActions();
}

// Applies renamed picture files, given as old full name to new: panels, the binding list, session
// keys and the tracked link keys all move to the new names, with the designer let go meanwhile.
void SessionView::moveFiles(const QMap<QString, QString> &moved)
{
    if (moved.isEmpty())
        return;
    const QString designed = letDesignerGo();
    // Only panels whose full file name is among the moved names change.
    for (TFormSvg *w : m_config->windows())
        for (TzovSvgPanel *panel : w->findChildren<TzovSvgPanel *>())
            if (const QString full = panel->getFullFileName(); moved.contains(full))
                panel->MoveFileName(moved.value(full));
    if (TzovOpcApplication *app = m_config->m_opcApplication; app && app->ListSvgWidgets())
        app->ListSvgWidgets()->MoveFiles(moved);
    QMap<QString, QString> keys;
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        keys.insert(pictureBindingKey(it.key()), pictureBindingKey(it.value()));
    m_session->renameDocuments(keys);
    QMap<QString, QByteArray> held;
    for (auto it = m_heldBindings.cbegin(); it != m_heldBindings.cend(); ++it)
        held.insert(keys.value(it.key(), it.key()), it.value());
    m_heldBindings = held;
    for (QSet<QString> *set : {&m_changingBindings, &m_foreignBindings}) {
        QSet<QString> renamed;
        for (const QString &key : std::as_const(*set))
            renamed.insert(keys.value(key, key));
        *set = renamed;
    }
    designAgain(designed, nullptr);
}

// Lets the designer go and returns the key of what it should show again: the window it shows, else
// the window of the selection, or the application key when the selection is the application
// object. With no designer or no design library it returns empty and does nothing.
QString SessionView::letDesignerGo()
{
    TFormConfig *c = m_config;
    if (!c->DesignForm || !c->actions()->loadedDesignLibrary())
        return QString();
    // The designer is kept on the window it shows, else on the window of the editor's selection.
    QString designed;
    QObject *selected = c->DesignedWindow ? c->DesignedWindow.data() : c->surface()->SelectedObject.data();
    if (TFormSvg *w = DesignSurface::WindowOf(selected))
        designed = windowKey(w->objectName());
    else if (selected && selected == c->ApplicationObject)
        designed = ApplicationKey;
    // The same call as designAgain's, made with a null target.
    c->actions()->loadedDesignLibrary()->dll_User_RefreshDesign(nullptr, {}, QString(), QString(), nullptr);
    return designed;
}

// Attaches the designer again to the application object for its key, to the window whose key
// matches, or, for an empty key, to the window of selected; when none is found the designer is
// closed.
void SessionView::designAgain(const QString &designed, QObject *selected)
{
    TFormConfig *c = m_config;
    if (!c->DesignForm || !c->actions()->loadedDesignLibrary())
        return;
    QWidget *target = nullptr;
    if (designed == ApplicationKey) {
        target = c->ApplicationObject.data();
    } else if (!designed.isEmpty()) {
        for (TFormSvg *w : c->windows())
            if (windowKey(w->objectName()) == designed)
                target = w;
    } else {
        target = DesignSurface::WindowOf(selected);
    }
    if (!target) {
        // Example: a key for window "Main" that no longer exists gives "Main" in the status text;
        // an empty key gives no message.
        const QString name = designed.mid(designed.lastIndexOf(QLatin1Char('/')) + 1);
        c->DesignForm->close();
        // After the mark of the step's undo or redo has had its say in the status bar.
        if (!name.isEmpty())
            QTimer::singleShot(0, c, [c, name] {
                c->SetStatusText(QStringLiteral("Окна %1 больше нет в проекте: редактор динамизации закрыт").arg(name));
            });
        return;
    }
    // The same window again (by class and name): the designer keeps its steps and shows the
    // object and rule it showed, where they still are.
    c->actions()->loadedDesignLibrary()->dll_User_RefreshDesign(target, {}, QString(), QString(), nullptr);
    c->DesignedWindow = target;
}

// Replaces the application object with one read from text; a text that fails to read or is no
// TVeskApplication is discarded and the current object stays.
void SessionView::replaceApplication(const QByteArray &text)
{
    TFormConfig *c = m_config;
    QObject *loaded = nullptr;
    try {
        loaded = readComponentText(text, nullptr);
    } catch (const Exception &e) {
        qCWarning(lcEditor).noquote() << "application object not restored:" << e.message();
    }
    auto *app = qobject_cast<TVeskApplication *>(loaded);
    if (!app) {
        delete loaded;
        return;
    }
    // The old object's tree node is removed before the object itself is deleted.
    if (c->ApplicationObject) {
        c->structure()->DeleteNode(c->ApplicationObject);
        delete c->ApplicationObject.data();
    }
    // The new object is parented to the configuration and hidden, and its node is captioned with
    // the project file's name when one is set.
    app->setParent(c);
    app->hide();
    c->ApplicationObject = app;
    c->structure()->AddNode(nullptr, app);
    if (!c->project()->ProjectFileName.isEmpty())
        c->structure()->RenameNode(app, QFileInfo(c->project()->ProjectFileName).fileName());
}

// Removes the window's node and list entry first; when RemoveTab returns false the window is
// deleted here.
void SessionView::removeWindow(TFormSvg *window)
{
    TFormConfig *c = m_config;
    c->structure()->DeleteNode(window);
    c->WindowList.removeAll(window);
    if (!c->pages()->RemoveTab(window))
        delete window;
}

// Creates a window from its text with the static folder and the name as its path; a text that
// fails to load deletes the window and gives null, which restore does not check.
TFormSvg *SessionView::loadWindow(const QString &name, const QByteArray &text)
{
    TFormConfig *c = m_config;
    auto *window = new TFormSvg(nullptr);
    if (!TFormSvg::LoadFromText(window, text, gStaticDir() + name)) {
        delete window;
        return nullptr;
    }
    // Placed where its text says: the step's text holds the engineer's "Лево" and "Верх", and
    // zeroing them as the project's open does would lose them while the mark says saved.
    c->commands()->BindDragHandlers(window);
    c->WindowList.append(window);
    c->commands()->AttachWindowToPage(window);
    c->structure()->AddNode(nullptr, window);
    // The main-window flag read from the text is set again through its setter.
    window->SetIsMainForm(window->isMainForm());
    return window;
}
