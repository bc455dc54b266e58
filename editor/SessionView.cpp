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

#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcWidgets.h"

#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

using namespace classlib;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

const QString SessionView::ApplicationKey =
    ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ApplicationObject;
const QString SessionView::ListKey = ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ListOfForms;

QString SessionView::windowKey(const QString &name)
{
    return ProjectNames::StaticFolder + QLatin1Char('/') + name;
}

QString SessionView::bindingKey(const QString &className)
{
    return ProjectSession::StatePrefix + ProjectNames::DynamicFolder + QLatin1Char('/') + className;
}

namespace {
TzovOpcVclWidget *classBinding(TzovOpcApplication *app, const QString &className)
{
    if (!app || !app->ListVclWidgets())
        return nullptr;
    return app->ListVclWidgets()->GetOpcVclWidgetOverClassName(className);
}

bool isWindowKey(const QString &key)
{
    return key.startsWith(ProjectNames::StaticFolder + QLatin1Char('/')) && key != SessionView::ApplicationKey &&
           key != SessionView::ListKey;
}
} // namespace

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
    if (!folder.isEmpty() && readRegularFile(folder + QLatin1Char('/') + ListKey, &list))
        documents.insert(ListKey, list);
    m_heldBindings.clear();
    m_changingBindings.clear();
    m_foreignBindings.clear();
    m_session->open(folder, documents);
    const ProjectSession::Change texts = liveTexts(nullptr, true);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key().startsWith(ProjectSession::StatePrefix) && it.value())
            m_heldBindings.insert(it.key(), *it.value());
    m_session->adopt(texts);
}

ProjectSession::Change SessionView::liveTexts(TFormSvg *only, bool all) const
{
    ProjectSession::Change texts;
    if (m_config->ApplicationObject) {
        try {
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
        if (all || w == only || !m_session->document(key)) {
            QByteArray text;
            if (TFormSvg::SaveToText(w, &text))
                texts.insert(key, text);
        }
    }
    for (const QString &key : m_session->documents().keys())
        if (isWindowKey(key) && !live.contains(key))
            texts.insert(key, std::nullopt);
    // What the core has not read is still its file, which no step changed.
    if (TzovOpcApplication *app = m_config->m_opcApplication; app && app->ListVclWidgets()) {
        for (TzovOpcVclWidget *binding : *app->ListVclWidgets()) {
            const QString key = bindingKey(binding->ClassNameWidget());
            if (binding->isLoaded() && (all || m_session->document(key)))
                texts.insert(key, binding->objectsText());
        }
    }
    const ProjectSession::Text list = m_session->document(ListKey);
    if (!list || listedNames(*list) != names) {
        IXMLListOfForms fresh = NewFormList();
        for (const QString &n : names)
            fresh->Add().setFormName(n);
        texts.insert(ListKey, fresh->xml().toBytes());
    }
    return texts;
}

bool SessionView::commit(const QString &text, QObject *subject)
{
    if (!m_session->isOpen() || m_restoring)
        return false;
    // A subject on no window (the application object aside: a collection's item, a field
    // being replaced) may lie on any of them.
    TFormSvg *only = subject ? DesignSurface::WindowOf(subject) : nullptr;
    // The step holds only the links it changed itself.
    const QStringList held = m_heldBindings.keys();
    for (const QString &key : held)
        if (!m_changingBindings.contains(key))
            takeForeignBinding(key);
    m_changingBindings.clear();
    const ProjectSession::Change texts = liveTexts(only, !only && subject != m_config->ApplicationObject);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.key().startsWith(ProjectSession::StatePrefix) && it.value())
            m_heldBindings.insert(it.key(), *it.value());
    return m_session->record(text, texts);
}

void SessionView::keepBinding(QObject *window)
{
    if (!m_session->isOpen() || !window)
        return;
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
    const QString prefix = bindingKey(QString());
    TzovOpcVclWidget *binding =
        key.startsWith(prefix) ? classBinding(m_config->m_opcApplication, key.mid(prefix.size())) : nullptr;
    if (!binding || !binding->isLoaded() || !m_heldBindings.contains(key))
        return false;
    const QByteArray live = binding->objectsText();
    if (live == m_heldBindings.value(key))
        return false;
    qCInfo(lcEditor).noquote() << "window-class links changed outside the steps:" << key;
    m_foreignBindings.insert(key);
    m_heldBindings.insert(key, live);
    m_session->adopt({{key, live}});
    return true;
}

void SessionView::sync()
{
    if (!m_session->isOpen())
        return;
    const ProjectSession::Change missed = m_session->differences(liveTexts(nullptr, true));
    if (!missed.isEmpty())
        qCDebug(lcEditor) << "taken at the save, no step made them:" << missed.keys();
    m_session->adopt(missed);
}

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

void SessionView::restore(const QStringList &keys)
{
    TFormConfig *c = m_config;
    m_restoring = true;
    // What was selected is selected again by name when it is still there.
    QString selectedWindow, selectedName;
    if (QObject *s = c->surface()->SelectedObject.data()) {
        if (TFormSvg *w = DesignSurface::WindowOf(s))
            selectedWindow = w->objectName();
        selectedName = s->objectName();
    }
    // The designer edits a live window that may be about to go.
    if (c->DesignForm)
        c->DesignForm->close();
    c->surface()->clear();
    c->surface()->SelectionEnabled = 0;
    for (const QString &key : keys) {
        const ProjectSession::Text text = m_session->document(key);
        if (key == ApplicationKey) {
            if (text)
                replaceApplication(*text);
            continue;
        }
        if (key.startsWith(ProjectSession::StatePrefix)) {
            const QString prefix = bindingKey(QString());
            TzovOpcVclWidget *binding =
                key.startsWith(prefix) ? classBinding(m_config->m_opcApplication, key.mid(prefix.size())) : nullptr;
            if (!binding || !text)
                continue;
            takeForeignBinding(key);
            if (m_foreignBindings.contains(key)) {
                // Put back whole they would take away what the designer did since.
                qCWarning(lcEditor).noquote()
                    << "window-class links changed in the designer are left as they are:" << key;
                m_config->SetStatusText(QStringLiteral("ОРС-привязки изменены в редакторе привязок и не возвращены"));
                continue;
            }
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
        std::stable_sort(c->WindowList.begin(), c->WindowList.end(),
                         [&order](const QPointer<TFormSvg> &a, const QPointer<TFormSvg> &b) {
                             return order.indexOf(a ? a->objectName() : QString()) <
                                    order.indexOf(b ? b->objectName() : QString());
                         });
    }
    // The tabs and the tree show the windows in that order too, the project's node first.
    QTabWidget *tabs = c->pages()->pageControl();
    QTreeWidget *tree = c->structure()->TreeView1;
    if (c->ApplicationObject)
        if (QTreeWidgetItem *node = c->structure()->FindNode(c->ApplicationObject))
            tree->insertTopLevelItem(0, tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
    const QList<TFormSvg *> ordered = c->windows();
    for (int i = 0; i < ordered.size(); ++i) {
        for (int at = 0; at < tabs->count(); ++at)
            if (at != i && tabs->widget(at)->isAncestorOf(ordered.at(i)))
                tabs->tabBar()->moveTab(at, i);
        if (QTreeWidgetItem *node = c->structure()->FindNode(ordered.at(i))) {
            const bool open = node->isExpanded();
            tree->insertTopLevelItem(i + 1, tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
            node->setExpanded(open);
        }
    }
    c->surface()->SelectionEnabled = 1;
    m_restoring = false;
    QObject *reselect = nullptr;
    for (TFormSvg *w : c->windows()) {
        if (w->objectName() != selectedWindow)
            continue;
        reselect = w;
        if (selectedName != selectedWindow)
            if (QObject *found = w->findChild<QObject *>(selectedName))
                reselect = found;
    }
    if (!reselect && !c->windows().isEmpty())
        reselect = c->windows().first();
    if (reselect) {
        c->structure()->SelectNode(reselect);
        c->surface()->SelectObject(reselect);
    }
    if (c->inspector())
        c->inspector()->refresh();
    c->actions()->updateActions();
}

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
    if (c->ApplicationObject) {
        c->structure()->DeleteNode(c->ApplicationObject);
        delete c->ApplicationObject.data();
    }
    app->setParent(c);
    app->hide();
    c->ApplicationObject = app;
    c->structure()->AddNode(nullptr, app);
    if (!c->project()->ProjectFileName.isEmpty())
        c->structure()->RenameNode(app, QFileInfo(c->project()->ProjectFileName).fileName());
}

void SessionView::removeWindow(TFormSvg *window)
{
    TFormConfig *c = m_config;
    c->structure()->DeleteNode(window);
    c->WindowList.removeAll(window);
    if (!c->pages()->RemoveTab(window))
        delete window;
}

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
    window->SetIsMainForm(window->isMainForm());
    return window;
}
