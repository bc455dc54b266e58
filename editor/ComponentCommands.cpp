// The editing commands: new windows and components, unique names, placing, deleting,
// renaming, copy and paste as text form, the main window and the window type.

#include "ComponentCommands.h"

#include "ConfigForm.h"
#include "DesignSurface.h"
#include "ProjectController.h"

#include "PagesForm.h"
#include "PaletteForm.h"
#include "PropertiesForm.h"
#include "SessionView.h"
#include "SmallDialogs.h"
#include "StructureForm.h"

#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/InputFields.h"
#include "shell/ProjectPaths.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

using namespace classlib;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace {
QString classNameOf(const QObject *o)
{
    return QString::fromLatin1(o->metaObject()->className());
}

// Gives 0 for null or for an object with no component part. InsertComponentTree and
// BindDragHandlers skip any child whose tag is 0.
int tagOf(const QObject *o)
{
    const ComponentBase *c = o ? componentOf(o) : nullptr;
    return c ? c->tag() : 0;
}

void setTag(QObject *o, int tag)
{
    if (ComponentBase *c = componentOf(o))
        c->setTag(tag);
}

// An object with no component part owns nothing here.
QList<QObject *> ownedComponents(const QObject *o)
{
    const ComponentBase *c = componentOf(o);
    return c ? c->components() : QList<QObject *>();
}

bool isAncestorOrSelf(const QObject *ancestor, const QObject *o)
{
    // Walks up the QObject parent chain from o. The result is true also when o is the ancestor
    // itself, and false for a null o.
    for (; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}
} // namespace

// The commands are a child of the configuration, so Qt deletes them with it.
ComponentCommands::ComponentCommands(TFormConfig *config) : QObject(config), m_config(config) {}

// ---- naming ----

int ComponentCommands::MaxTagOfClass(QObject *component) const
{
    // Gives the largest tag among the other objects of the same class, across all windows. A
    // window of that class counts by its own tag, and its owned components are not searched. The
    // component itself is left out. Example: other windows of its class with tags 1 and 3 give 3,
    // so a new window is numbered 4.
    const QString cls = classNameOf(component);
    int max = 0;
    for (TFormSvg *w : m_config->windows()) {
        if (classNameOf(w) == cls) {
            if (w != component)
                max = qMax(max, tagOf(w));
            continue;
        }
        for (QObject *c : ownedComponents(w))
            if (c != component && classNameOf(c) == cls)
                max = qMax(max, tagOf(c));
    }
    return max;
}

bool ComponentCommands::IsNameUnique(QObject *component, const QString &name) const
{
    // A window is saved to the Static folder under its name: the names of the other files
    // the save writes there are taken (letter case ignored, as some file systems do).
    for (const QString &file : {ProjectNames::ApplicationObject, ProjectNames::ListOfForms})
        if (name.compare(file, Qt::CaseInsensitive) == 0)
            return false;
    // The application object's name is taken too. These name comparisons respect letter case,
    // unlike the file names above.
    if (m_config->ApplicationObject && m_config->ApplicationObject != component &&
        m_config->ApplicationObject->objectName() == name)
        return false;
    for (TFormSvg *w : m_config->windows()) {
        if (w != component && w->objectName() == name)
            return false;
        for (QObject *c : ownedComponents(w))
            if (c != component && c->objectName() == name)
                return false;
    }
    return true;
}

void ComponentCommands::AssignUniqueName(QObject *component, int first)
{
    // Without a registry, the short name is the class name without its first letter, so a class
    // TLabel gives Label.
    const QString shortName = m_config->ClassRegistry ? m_config->ClassRegistry->shortName(classNameOf(component))
                                                      : classNameOf(component).mid(1);
    // Tries shortName_k from k = first upward, starting at no less than 1, and takes the first
    // free name. It stores k as the tag, so MaxTagOfClass starts the next search above it. The
    // loop ends only when a free name is found.
    for (int k = qMax(first, 1);; ++k) {
        const QString name = shortName + QLatin1Char('_') + QString::number(k);
        if (IsNameUnique(component, name)) {
            component->setObjectName(name);
            setTag(component, k);
            return;
        }
    }
}

// ---- creation ----

QObject *ComponentCommands::CreateComponentByClassName(const QString &className)
{
    // An unregistered class fails before anything is created. Any exception from construction is
    // logged and becomes the not-created message below, so callers only ever see Exception.
    if (!classlib::ClassRegistry::instance().find(className))
        throw Exception(className + QStringLiteral(" : класс не зарегистрирован!"));
    QObject *c = nullptr;
    try {
        c = classlib::ClassRegistry::instance().create(className, nullptr);
    } catch (...) {
        logMessage(Severity::Warning, QStringLiteral("editor"),
                   QStringLiteral("%1 not created: %2").arg(className, describe(std::current_exception())));
        c = nullptr;
    }
    if (!c) {
        QString text = QStringLiteral("Не удалось создать компонент!");
        // For three class names the message gets one more line.
        if (className == QLatin1String("TzovArcViewX") || className == QLatin1String("TArchiveView") ||
            className == QLatin1String("TzovArcOperLog"))
            text += QStringLiteral("\nВозможно, не установлен дистрибутив \"Толвар\"");
        throw Exception(text);
    }
    return c;
}

QObject *ComponentCommands::CreatePaletteComponent()
{
    // CreatedComponent is reset first, so it is null after any failure.
    CreatedComponent = nullptr;
    const QString cls =
        m_config->ClassRegistry ? m_config->ClassRegistry->GetClassNameById(TFormPalette::SelectedClassId) : QString();
    // No registry or no palette selection returns null silently. A failed creation is shown to the
    // user and also returns null.
    if (cls.isEmpty())
        return nullptr;
    QObject *c = nullptr;
    try {
        c = CreateComponentByClassName(cls);
    } catch (const Exception &e) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Создание компонента"), e.message());
        return nullptr;
    }
    // The number follows the highest of its class. Accepting drops lets the application-wide drop
    // handling reach the new component.
    AssignUniqueName(c, MaxTagOfClass(c) + 1);
    if (auto *w = qobject_cast<QWidget *>(c))
        w->setAcceptDrops(true);
    CreatedComponent = c;
    return c;
}

void ComponentCommands::InsertComponentTree(QObject *owner, QObject *component)
{
    // Sets the owner, then recurses only into widget children with a non-zero tag. Untagged
    // children stay out of the owner's components, and their own children are not visited.
    if (ComponentBase *c = componentOf(component))
        c->setOwner(owner);
    for (QObject *child : component->children())
        if (tagOf(child) != 0 && qobject_cast<QWidget *>(child))
            InsertComponentTree(owner, child);
}

void ComponentCommands::PlaceComponent(QObject *target, QObject *component)
{
    auto *c = qobject_cast<QWidget *>(component);
    auto *t = qobject_cast<QWidget *>(target);
    if (!c || !t)
        return;
    if (auto *tc = qobject_cast<TControl *>(c))
        tc->setParentControl(t);
    else
        c->setParent(t);
    // On anything but a window, a width or height that reaches the target's size minus 1 is halved
    // from the target's size, and the component goes to 0,0. Example: a component 200 wide on a
    // panel 150 wide gets width 75. On a window the bounds stay as they are, which the drop
    // position set in ComponentDragDrop relies on.
    if (!qobject_cast<TFormSvg *>(t)) {
        int w = c->width(), h = c->height();
        if (w >= t->width() - 1)
            w = t->width() / 2;
        if (h >= t->height() - 1)
            h = t->height() / 2;
        if (auto *tc = qobject_cast<TControl *>(c))
            tc->setBounds(0, 0, w, h);
        else
            c->setGeometry(0, 0, w, h);
    }
    c->show();
    TFormSvg *window = DesignSurface::WindowOf(t);
    // A component held by another owner is released first, then inserted with its tagged widget
    // children into the window it now sits on.
    if (window && ownerOf(c) != window) {
        if (ComponentBase *cb = componentOf(c))
            cb->setOwner(nullptr);
        InsertComponentTree(window, c);
    }
    m_config->surface()->SelectObject(c);
}

void ComponentCommands::AttachWindowToPage(TFormSvg *window)
{
    // The page tab gives a box that becomes the window's parent, and the window keeps its stored
    // local offset inside that box.
    QWidget *box = m_config->pages()->AddTab(window);
    window->setParent(box);
    window->move(window->GetLocalLeft(), window->GetLocalTop());
    window->show();
}

void ComponentCommands::BindDragHandlers(TFormSvg *window)
{
    // The application-wide filter takes drops on every widget that accepts them.
    window->setAcceptDrops(true);
    for (QObject *c : ownedComponents(window))
        if (auto *w = qobject_cast<QWidget *>(c); w && tagOf(c) != 0)
            w->setAcceptDrops(true);
}

TFormSvg *ComponentCommands::NewWindow()
{
    // Nothing is created while no project is open.
    if (!m_config->project()->ProjectOpen)
        return nullptr;
    auto *window = new TFormSvg(nullptr);
    AssignUniqueName(window, MaxTagOfClass(window) + 1);
    AttachWindowToPage(window);
    BindDragHandlers(window);
    m_config->structure()->AddNode(nullptr, window);
    // windows() is read before WindowList.append below, so the main-window mark goes to a window
    // that arrives when windows() is empty.
    window->SetIsMainForm(m_config->windows().isEmpty());
    if (m_config->inspector())
        m_config->inspector()->refresh();
    m_config->WindowList.append(window);
    m_config->sessionView()->commit(QStringLiteral("добавление окна ") + window->objectName(), window);
    return window;
}

void ComponentCommands::NewComponentFromDialog()
{
    QObject *node = m_config->structure()->SelectedNodeObject();
    TFormSvg *window = DesignSurface::WindowOf(node);
    if (!window)
        return;
    TFormPalette dialog(nullptr, m_config);
    // The dialog gets a copy of the palette form's items, and its selection is what
    // CreatePaletteComponent reads.
    dialog.copyItemsFrom(*m_config->paletteForm());
    if (classlib::execDialog(dialog) != QDialog::Accepted)
        return;
    if (QObject *c = CreatePaletteComponent()) {
        PlaceComponent(window, c);
        m_config->structure()->AddNode(window, c);
        m_config->sessionView()->commit(QStringLiteral("добавление ") + c->objectName(), c);
    }
}

QObject *ComponentCommands::ComponentDragDrop(QWidget *sender, int x, int y)
{
    TFormSvg *window = DesignSurface::WindowOf(sender);
    if (!window)
        return nullptr;
    QObject *c = CreatePaletteComponent();
    if (!c)
        return nullptr;
    if (auto *control = qobject_cast<QWidget *>(c)) {
        // x and y are in the sender's coordinates; adding each widget's position up to the window
        // turns them into window coordinates. Example: a drop at 10,10 on a panel at 100,50 in the
        // window gives 110,60.
        QPoint p(x, y);
        for (QWidget *w = sender; w && w != window; w = w->parentWidget())
            p += w->pos();
        if (auto *tc = qobject_cast<TControl *>(control))
            tc->setBounds(p.x(), p.y(), tc->width(), tc->height());
        else
            control->move(p);
    }
    PlaceComponent(window, c);
    m_config->structure()->AddNode(window, c);
    m_config->sessionView()->commit(QStringLiteral("добавление ") + c->objectName(), c);
    return c;
}

// ---- delete, rename ----

void ComponentCommands::removeComponentLinks(TFormSvg *window, QObject *component)
{
    // The shared window-class binding is keyed by name: a later component of the same name
    // must not find the rules of this one.
    TzovOpcNaming *naming = opcNaming();
    if (!naming || !window)
        return;
    QList<QObject *> subtree{component};
    // For a window, every owned component goes. For a component, the window's components whose
    // parent chain passes through it go as well, that is, its nested children.
    if (component == window) {
        subtree += ownedComponents(window);
    } else {
        for (QObject *c : ownedComponents(window))
            if (c != component && isAncestorOrSelf(component, c))
                subtree << c;
    }
    // The links as they were go into the step, which puts them back on undo.
    m_config->sessionView()->keepBinding(window);
    // An unnamed object has no links to remove.
    for (QObject *c : subtree)
        if (!c->objectName().isEmpty())
            naming->RemoveLinkForComp(window, c);
}

bool ComponentCommands::DeleteSelected()
{
    QObject *obj = m_config->structure()->SelectedNodeObject();
    // The application object is never deleted, and the user is asked first.
    if (!obj || obj == m_config->ApplicationObject)
        return false;
    if (ui().message(MessageKind::Question, QStringLiteral("Удаление"),
                     QStringLiteral("Компонент ") + obj->objectName() + QStringLiteral(" будет удален. Удалить?"),
                     Buttons::YesNo, m_config) != Answer::Yes)
        return false;
    removeObject(obj, QStringLiteral("удаление ") + obj->objectName());
    return true;
}

void ComponentCommands::removeObject(QObject *obj, const QString &step)
{
    // Undone, the step selects what it took away.
    const QString was = SessionView::focusOf(obj);
    TFormSvg *window = DesignSurface::WindowOf(obj);
    // A window that goes may pass the main window's mark to another: every window's text.
    QObject *touched = obj == window ? nullptr : window;
    // Nothing keeps pointing into what goes.
    if (m_config->surface()->SelectedObject && isAncestorOrSelf(obj, m_config->surface()->SelectedObject)) {
        if (window)
            TFormSvg::ShowSelection(window, nullptr);
        m_config->surface()->SelectedObject = nullptr;
    }
    // Surface selection is off only while the tree node is removed. The SelectObject call further
    // down then takes whatever the tree has selected.
    m_config->surface()->SelectionEnabled = 0;
    m_config->structure()->DeleteNode(obj);
    m_config->surface()->SelectionEnabled = 1;
    // Links go after the tree node and before the object is deleted, while the names can still be
    // read.
    removeComponentLinks(window, obj);
    if (auto *w = qobject_cast<TFormSvg *>(obj)) {
        const bool wasMain = w->isMainForm();
        m_config->WindowList.removeAll(w);
        const QList<TFormSvg *> rest = m_config->windows();
        // If the deleted window was main, the first remaining window takes the mark and the user
        // is told. With no window left, none is main.
        if (wasMain && !rest.isEmpty()) {
            rest.first()->SetIsMainForm(true);
            ui().showMessage(MessageKind::Information, QStringLiteral("Новое главное окно"),
                             QStringLiteral("Главное окно было удалено. Новое главное окно - ") +
                                 rest.first()->objectName());
        }
        // Only when RemoveTab reports false is the window deleted here.
        if (!m_config->pages()->RemoveTab(w))
            delete w;
    } else {
        delete obj;
    }
    if (m_config->inspector() && !m_config->inspector()->inspected())
        m_config->inspector()->refresh();
    m_config->surface()->SelectObject(m_config->structure()->SelectedNodeObject(), m_config->structure());
    m_config->sessionView()->commit(step, touched, was);
}

TzovOpcVclWidget *ComponentCommands::classBinding(QObject *window) const
{
    TzovOpcApplication *app = m_config->m_opcApplication;
    // Null without a window, an application or its widget list. The binding is looked up by the
    // window's class name.
    if (!window || !app || !app->ListVclWidgets())
        return nullptr;
    return app->ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(window->metaObject()->className()));
}

bool ComponentCommands::CutSelected()
{
    QObject *obj = m_config->structure()->SelectedNodeObject();
    // What copy takes and delete removes: a component, never a window or the application.
    if (!obj || obj == m_config->ApplicationObject || qobject_cast<TFormSvg *>(obj))
        return false;
    // Copies first, then records what a later paste needs to restore links: the clipboard text,
    // the name and the nested names, the application, and the binding text before the removal. The
    // cut is stored in m_cut only after removeObject.
    CopySelected();
    const QString name = obj->objectName();
    TFormSvg *window = DesignSurface::WindowOf(obj);
    TzovOpcVclWidget *binding = classBinding(window);
    CutLinks cut;
    cut.text = QGuiApplication::clipboard()->text();
    cut.name = name;
    cut.application = m_config->ApplicationObject.data();
    cut.bindingClass = window ? QString::fromLatin1(window->metaObject()->className()) : QString();
    cut.before = binding ? binding->objectsText() : QByteArray();
    cut.names << name;
    if (window)
        for (QObject *c : ownedComponents(window))
            if (c != obj && isAncestorOrSelf(obj, c) && !c->objectName().isEmpty())
                cut.names << c->objectName();
    // No question: the cut component is on the clipboard and undo brings it back.
    removeObject(obj, QStringLiteral("вырезание ") + name);
    // Read after the removal, so restoreCutLinks can tell whether anything changed the links
    // since.
    cut.after = binding ? binding->objectsText() : QByteArray();
    m_cut = cut;
    m_config->SetStatusText(QStringLiteral("Объект \"%1\" был вырезан в буфер обмена").arg(name));
    return true;
}

bool ComponentCommands::takeCutName(QObject *component, const QString &text)
{
    // Pasted from its own cut, the component moves: it gets its name back while nothing has
    // taken it, and with the name its bindings.
    const bool moved = m_cut && m_cut->text == text && m_cut->application == m_config->ApplicationObject.data() &&
                       IsNameUnique(component, m_cut->name);
    if (moved)
        component->setObjectName(m_cut->name);
    return moved;
}

void ComponentCommands::restoreCutLinks(TFormSvg *window)
{
    // m_cut is used up here, so at most one paste restores links and any later paste of the same
    // text is a plain copy.
    const std::optional<CutLinks> cut = std::exchange(m_cut, std::nullopt);
    TzovOpcVclWidget *binding = classBinding(window);
    // Only while the links are as the cut left them: what changed them since is kept, and the
    // component comes without its bindings as a copy does.
    if (!cut || !binding || cut->bindingClass != QString::fromLatin1(window->metaObject()->className()) ||
        cut->before == cut->after || binding->objectsText() != cut->after)
        return;
    m_config->sessionView()->keepBinding(window);
    try {
        binding->setObjectsText(cut->before);
        // What did not come back with the component (the text form holds it alone) keeps no
        // links: a later component of such a name would find them.
        for (const QString &name : cut->names)
            if (!window->findChild<QObject *>(name))
                binding->DeleteComponentRef(name);
        binding->Modified();
    } catch (const Exception &e) {
        qCWarning(lcEditor).noquote() << "bindings of the cut component not restored:" << e.message();
    }
}

void ComponentCommands::RenameSelected(const QString &newName)
{
    QObject *obj = m_config->structure()->SelectedNodeObject();
    if (!obj || obj == m_config->ApplicationObject || obj->objectName() == newName)
        return;
    // The tree node, page tab and binding links are renamed while the object still has its old
    // name, and the step text below uses the old name too.
    m_config->structure()->RenameNode(obj, newName);
    if (auto *w = qobject_cast<TFormSvg *>(obj))
        m_config->pages()->RenameTab(w, newName);
    if (TzovOpcNaming *naming = opcNaming()) {
        m_config->sessionView()->keepBinding(DesignSurface::WindowOf(obj));
        naming->RenameLinkForComp(DesignSurface::WindowOf(obj), obj, newName);
    }
    const QString step = QStringLiteral("переименование ") + obj->objectName();
    const QString was = SessionView::focusOf(obj);
    obj->setObjectName(newName);
    // Tag -1 never raises MaxTagOfClass, which starts from 0, so a renamed component no longer
    // steers the numbering. Being non-zero, it still counts as a tagged child elsewhere.
    setTag(obj, -1);
    if (m_config->inspector())
        m_config->inspector()->refresh();
    m_config->sessionView()->commit(step, obj, was);
}

void ComponentCommands::rename()
{
    QObject *obj = m_config->structure()->SelectedNodeObject();
    if (!obj || obj == m_config->ApplicationObject)
        return;
    TFormRename dialog(m_config);
    dialog.TargetComponent = obj;
    dialog.setPrompt(QStringLiteral("Введите новое имя для ") + obj->objectName());
    dialog.EditNewName->setText(obj->objectName());
    dialog.EditNewName->selectAll();
    // Only an accepted dialog renames; an unchanged name does nothing in RenameSelected.
    if (classlib::execDialog(dialog) == QDialog::Accepted)
        RenameSelected(dialog.EditNewName->text());
}

// ---- copy, paste, show ----

void ComponentCommands::CopySelected()
{
    QObject *obj = m_config->structure()->SelectedNodeObject();
    // Windows and the application object are not copied.
    if (!obj || obj == m_config->ApplicationObject || qobject_cast<TFormSvg *>(obj))
        return;
    QGuiApplication::clipboard()->setText(ComponentToText(obj));
    // PasteParent keeps the copied widget's parent.
    if (auto *w = qobject_cast<QWidget *>(obj))
        m_config->structure()->PasteParent = w->parentWidget();
    m_config->SetStatusText(QStringLiteral("Объект \"%1\" был скопирован в буфер обмена").arg(obj->objectName()));
}

bool ComponentCommands::PasteFromClipboard(QObject *rememberedParent)
{
    TFormSvg *target = DesignSurface::WindowOf(m_config->structure()->SelectedNodeObject());
    if (!target)
        return false;
    const QString text = QGuiApplication::clipboard()->text();
    // The text form starts with "object", a name and a class, so words like object, Label_1: and
    // TLabel give the class TLabel at index 2. Fewer than three words, or another first word, is
    // not a component text.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 3 || words.first() != QLatin1String("object")) {
        m_config->SetStatusText(QStringLiteral("Не удалось вставить объект из буфера обмена"));
        return false;
    }
    QObject *c = nullptr;
    try {
        c = CreateComponentByClassName(words.at(2));
        auto *control = qobject_cast<QWidget *>(c);
        // Only what a window holds may be pasted into one: not another window, not the
        // application object, not a component without a place on a window, which nothing
        // would own.
        if (!control || qobject_cast<TForm *>(c) || qobject_cast<TVeskApplication *>(c))
            throw Exception(QStringLiteral("Компонент класса %1 не может быть вставлен в окно").arg(words.at(2)));
        if (auto *tc = qobject_cast<TControl *>(control))
            tc->setParentControl(target);
        else
            control->setParent(target);
        // Only what the text adds is kept beside what the constructor made.
        const int before = int(ownedComponents(c).size());
        TextToComponent(text, c);
        const QList<QObject *> owned = ownedComponents(c);
        // Components beyond the constructor's count came from the text.
        for (int i = before; i < owned.size(); ++i)
            delete owned.at(i);
        const bool moved = takeCutName(c, text);
        if (!moved)
            AssignUniqueName(c, MaxTagOfClass(c) + 1);
        PlaceComponent(target, c);
        if (moved)
            restoreCutLinks(target);
        // Pasted back onto the window it was copied from, the component is shifted 20,20 from its
        // copied position. Elsewhere it goes to 0,0, and the nearest enclosing scroll area scrolls
        // to its top left.
        if (rememberedParent == target) {
            control->move(control->pos() + QPoint(20, 20));
        } else {
            control->move(0, 0);
            for (QWidget *p = target->parentWidget(); p; p = p->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(p)) {
                    area->horizontalScrollBar()->setValue(0);
                    area->verticalScrollBar()->setValue(0);
                    break;
                }
        }
        // Widening by one pixel and narrowing back leaves the size as it was, but puts two resizes
        // through the control.
        control->resize(control->width() + 1, control->height());
        control->resize(control->width() - 1, control->height());
        m_config->structure()->AddNode(control->parentWidget(), c);
        TFormSvg::ShowSelection(target, c);
    } catch (const Exception &e) {
        // A paste that fails half way leaves nothing behind on the window.
        delete c;
        ui().showMessage(MessageKind::Error, TFormConfig::Title, e.message());
        return false;
    }
    // c is non-null here, since every failure above returned.
    m_config->SetStatusText(QStringLiteral("Объект \"%1\" был вставлен из буфера обмена").arg(c->objectName()));
    m_config->sessionView()->commit(QStringLiteral("вставка ") + c->objectName(), c);
    return true;
}

void ComponentCommands::ShowObject(QObject *obj)
{
    TFormSvg *window = DesignSurface::WindowOf(obj);
    if (!window)
        return;
    m_config->pages()->ShowTab(window);
    // Each widget from obj up to the window is raised among its siblings, bringing obj to the
    // front, and that is a step. Showing a window itself commits nothing.
    if (obj != window) {
        if (auto *w = qobject_cast<QWidget *>(obj)) {
            for (QWidget *p = w; p && p != window; p = p->parentWidget())
                p->raise();
            m_config->sessionView()->commit(QStringLiteral("перемещение на передний план ") + w->objectName(), w);
        }
    }
    m_config->surface()->SelectObject(obj);
}

void ComponentCommands::SelectWindowByName(const QString &name)
{
    // Only windows are searched, and each window with that name is selected in turn.
    for (TFormSvg *w : m_config->windows())
        if (w->objectName() == name)
            m_config->structure()->SelectNode(w);
}

// ---- main window and type ----

void ComponentCommands::MakeMain(TFormSvg *target)
{
    if (!target)
        return;
    // Every other main window loses its mark and, if it has the main panel type, drops to tpNone;
    // the target then takes both.
    for (TFormSvg *w : m_config->windows()) {
        if (!w->isMainForm() || w == target)
            continue;
        w->SetIsMainForm(false);
        if (w->panelType() == TFormSvg::tpMain)
            w->setPanelType(TFormSvg::tpNone);
    }
    target->SetIsMainForm(true);
    target->setPanelType(TFormSvg::tpMain);
    if (m_config->inspector())
        m_config->inspector()->refresh();
    // The caller's step holds the change (the inspector's edit, the menu's command).
}

void ComponentCommands::ChangeTypePnl(int type)
{
    auto *w = qobject_cast<TFormSvg *>(m_config->structure()->SelectedNodeObject());
    // Only a selected window and types 0 to 3 are handled.
    if (!w || type < 0 || type > 3)
        return;
    if (type == TFormSvg::tpMain) {
        MakeMain(w);
        m_config->sessionView()->commit(QStringLiteral("главное окно ") + w->objectName());
        return;
    }
    // A main window cannot take another type through this path; MakeMain on a different window is
    // how the mark moves.
    if (w->isMainForm()) {
        ui().showMessage(MessageKind::Warning, TFormConfig::Title,
                         QStringLiteral("В проекте должна быть хотя бы одна главная форма!"));
        return;
    }
    w->setPanelType(TFormSvg::TypesPanel(type));
    m_config->sessionView()->commit(QStringLiteral("тип окна ") + w->objectName(), w);
}

void ComponentCommands::ReplaceEditBox(QObject *field, int editType)
{
    auto *old = qobject_cast<TControl *>(field);
    if (!old)
        return;
    // The new field is made in the old field's owner, with the requested edit type.
    TControl *fresh = CreateEditBox(old->owner(), TEditBox::EditType(editType));
    old->setObjectName(QStringLiteral("Deleting"));
    // The old field is freed only after its own setter has returned; hidden at once, it no
    // longer takes the aligned place the new field is to have.
    old->hide();
    fresh->setParentControl(old->parentWidget());
    // The new field takes the old bounds, then the old margins, alignment and anchors, so it lands
    // where the old one was.
    fresh->setBounds(old->left(), old->top(), old->width(), old->height());
    // The margins before the alignment that may use them.
    TMargins *margins = fresh->margins();
    margins->setLeft(old->margins()->left());
    margins->setTop(old->margins()->top());
    margins->setRight(old->margins()->right());
    margins->setBottom(old->margins()->bottom());
    fresh->setAlignWithMargins(old->alignWithMargins());
    fresh->setAlign(old->align());
    fresh->setAnchors(old->anchors());
    // The new field gets a new numbered name rather than the old field's.
    AssignUniqueName(fresh, MaxTagOfClass(fresh) + 1);
    fresh->setAcceptDrops(true);
    m_config->structure()->AddNode(old->parentWidget(), fresh);
    // The tree shows the new node before the old one is removed.
    m_config->structure()->DeleteNode(old);
    // Out of the window's components at once: the inspector's step that follows takes the
    // window's text without it.
    if (ComponentBase *cb = componentOf(old))
        cb->setOwner(nullptr);
    old->setParent(nullptr);
    old->deleteLater();
}
