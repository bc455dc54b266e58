// The design surface: the one selection of the editor and the mouse on the project windows.
// The application-wide filter looks only at events addressed to a native window (QWindow):
// Qt re-sends an unhandled widget event to every parent, but the window sees it once, as
// the message loop does.

#include "DesignSurface.h"

#include "ConfigForm.h"
#include "EditorActions.h"
#include "InkscapeEditor.h"

#include "PagesForm.h"
#include "PaletteForm.h"
#include "PropertiesForm.h"
#include "StructureForm.h"

#include "shell/ProjectWindow.h"
#include "shell/VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcDesigner.h"
#include "platform/classlib/Component.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindow>

using classlib::componentOf;
using classlib::ownerOf;

namespace {
int tagOf(const QObject *o)
{
    const classlib::ComponentBase *c = o ? componentOf(o) : nullptr;
    return c ? c->tag() : 0;
}

// The project window a widget lies on, through its parents; the window's selection frame
// and what lies on it are the editor's own, not the surface.
TFormSvg *surfaceWindowOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *window = qobject_cast<TFormSvg *>(p))
            return w == window->selectionFrame() || window->selectionFrame()->isAncestorOf(w) ? nullptr : window;
        if (p->isWindow())
            return nullptr;
    }
    return nullptr;
}

// An SVG panel's picture keeps its mouse: with the binding designer open, a click in it
// selects the picture's element.
bool insideSvgPanel(QWidget *w, const TFormSvg *window)
{
    for (QWidget *p = w; p && p != window; p = p->parentWidget())
        if (p->inherits("TzovSvgPanel"))
            return true;
    return false;
}
} // namespace

DesignSurface::DesignSurface(TFormConfig *config) : QObject(config), m_config(config) {}

void DesignSurface::clear()
{
    if (m_framedWindow)
        TFormSvg::ShowSelection(m_framedWindow, nullptr);
    m_framedWindow = nullptr;
    SelectedObject = nullptr;
    DraggedControl = nullptr;
    RightClickedControl = nullptr;
}

TFormSvg *DesignSurface::WindowOf(QObject *object)
{
    for (QObject *o = object; o; o = ownerOf(o))
        if (auto *w = qobject_cast<TFormSvg *>(o))
            return w;
    return nullptr;
}

bool DesignSurface::isContainer(QObject *object)
{
    return qobject_cast<TFormSvg *>(object) || (object && (object->inherits("TPanel") || object->inherits("TFrame")));
}

TFormSvg *DesignSurface::activeWindow() const
{
    return m_config->pages() ? m_config->pages()->activeWindow() : nullptr;
}

void DesignSurface::SelectObject(QObject *obj, QObject *source)
{
    if (SelectionEnabled == 0)
        return;
    TFormSvg *newWindow = WindowOf(obj);
    // The window that shows the frame, kept apart from the selected object: a component
    // moved to another window stays selected but no longer leads to the old window.
    TFormSvg *oldWindow = m_framedWindow;
    m_framedWindow = newWindow;
    if (newWindow)
        TFormSvg::ShowSelection(newWindow, obj);
    if (oldWindow && oldWindow != newWindow)
        TFormSvg::ShowSelection(oldWindow, nullptr);

    // The check mark, not the dock's visibility: at start-up the dock is shown only once the
    // event loop runs, after the first window has been selected.
    if (m_config->inspector() && source != m_config->inspector() &&
        m_config->actions()->actionProperties->isChecked()) {
        if (obj == SelectedObject)
            m_config->inspector()->refresh();
        else
            m_config->inspector()->setInspected(obj);
    }
    if (obj == SelectedObject && newWindow == oldWindow)
        return;
    SelectedObject = obj;
    if (m_config->structure() && source != m_config->structure())
        m_config->structure()->SelectNode(obj);

    const bool designerShown = m_config->DesignForm && m_config->DesignForm->isVisible();
    if (newWindow) {
        if (m_config->pages() && source != m_config->pages())
            m_config->pages()->ShowTab(newWindow);
        if (designerShown) {
            if (newWindow != oldWindow || newWindow != m_config->DesignedWindow)
                followWithDesigner(newWindow);
            m_config->actions()->designLibrary()->SelectDesignComponent(obj);
        }
    } else if (obj && obj == m_config->ApplicationObject && designerShown) {
        followWithDesigner(m_config->ApplicationObject.data());
    }
    m_config->actions()->updateActions();
}

void DesignSurface::followWithDesigner(QWidget *target)
{
    // The designer that follows is a new window and takes the keyboard as it shows: a Del or
    // Ctrl+V right after the click must still reach the tree or page that was clicked.
    const QPointer<QWidget> had = QApplication::focusWidget();
    m_config->actions()->designOn(target);
    if (had && had->window() == m_config) {
        m_config->activateWindow();
        had->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *DesignSurface::ControlAtPoint(QWidget *control, QWidget *target, QPoint pos)
{
    if (!control)
        return nullptr;
    TFormSvg *window = WindowOf(control);
    QWidget *frame = window ? window->selectionFrame() : nullptr;
    // One level: the topmost enabled, visible child under the point; the frame is not one.
    QWidget *child = nullptr;
    const QObjectList kids = control->children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (!w || w == frame || w->isWindow() || !w->isVisibleTo(control) || !w->isEnabled())
            continue;
        if (w->geometry().contains(pos)) {
            child = w;
            break;
        }
    }
    if (!child)
        return target == control ? control : nullptr;
    if (tagOf(child) == 0)
        return control;
    QWidget *deeper = ControlAtPoint(child, target, pos - child->pos());
    return deeper ? deeper : child;
}

QWidget *DesignSurface::HitTest(QWidget *target, const QPoint &globalPos) const
{
    TFormSvg *window = activeWindow();
    if (!window || !target)
        return nullptr;
    QWidget *frame = window->selectionFrame();
    if (target == frame)
        return target;
    QWidget *w = target;
    while (w && w != window)
        w = w->parentWidget();
    if (!w)
        return nullptr;
    // A press in the band around a component's frame line grabs the frame, over the
    // component or what lies beside it. A window's frame is never grabbed.
    if (frame && frame->isVisible() && !qobject_cast<TFormSvg *>(SelectedObject.data()) &&
        WindowOf(SelectedObject.data()) == window) {
        const QPoint p = frame->mapFromGlobal(globalPos);
        const int grab = TFormSvg::SelectionGrab, outside = TFormSvg::SelectionGrabOutside;
        if (frame->rect().adjusted(-outside, -outside, outside, outside).contains(p) &&
            !frame->rect().adjusted(grab, grab, -grab, -grab).contains(p)) {
            window->PanelSelectionMouseMove(Qt::NoButton, p.x(), p.y());
            return frame;
        }
    }
    return ControlAtPoint(window, target, window->mapFromGlobal(globalPos));
}

void DesignSurface::mouse(QEvent::Type type, Qt::MouseButton button, QWidget *target, const QPoint &globalPos,
                          bool ctrl)
{
    switch (type) {
    case QEvent::MouseButtonPress:
        if (button == Qt::LeftButton) {
            QWidget *hit = HitTest(target, globalPos);
            if (!hit)
                return; // a press on nothing changes nothing
            TFormSvg *window = activeWindow();
            DragChanged = false;
            if (window && hit == window->selectionFrame()) {
                DraggedControl = qobject_cast<QWidget *>(SelectedObject.data());
                DragMode = 1;
                if (TFormSvg *w = WindowOf(DraggedControl))
                    TFormSvg::BeginSelectionResize(w);
            } else {
                DraggedControl = hit;
                SelectObject(hit);
                DragMode = 0;
            }
            LastMousePos = globalPos;
            focus(window);
        } else if (button == Qt::RightButton) {
            RightClickedControl = HitTest(target, globalPos);
            if (RightClickedControl && tagOf(RightClickedControl) != 0)
                SelectObject(RightClickedControl);
            if (RightClickedControl)
                focus(activeWindow());
        }
        break;
    case QEvent::MouseButtonDblClick:
        // A double click on an SVG panel edits its picture, as the popup item does.
        if (button == Qt::LeftButton && !ctrl) {
            QWidget *hit = HitTest(target, globalPos);
            if (hit && tagOf(hit) != 0 && qstrcmp(hit->metaObject()->className(), "TzovSvgPanel") == 0 &&
                qobject_cast<TzovSvgPanel *>(SelectedObject.data()))
                m_config->inkscape()->editSelected();
        }
        break;
    case QEvent::MouseMove:
        if (DraggedControl && !qobject_cast<TFormSvg *>(DraggedControl)) {
            const QPoint d = globalPos - LastMousePos;
            TFormSvg *window = WindowOf(DraggedControl);
            if (DragMode == 1) {
                if (window && TFormSvg::ResizeSelection(window, d.x(), d.y()))
                    DragChanged = true;
            } else if (!d.isNull()) {
                if (auto *c = qobject_cast<TControl *>(DraggedControl.data()))
                    c->setBounds(c->left() + d.x(), c->top() + d.y(), c->width(), c->height());
                else
                    DraggedControl->move(DraggedControl->pos() + d);
                if (window)
                    TFormSvg::ShowSelection(window, DraggedControl);
                DragChanged = true;
            }
            LastMousePos = globalPos;
        } else {
            // Windows are never moved or resized with the mouse.
            DraggedControl = nullptr;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (button == Qt::LeftButton) {
            if (QWidget *dragged = DraggedControl) {
                TFormSvg *window = WindowOf(dragged);
                if (DragMode == 1 && window && window != dragged)
                    TFormSvg::EndSelectionResize(window, dragged);
                SelectObject(dragged);
                // The whole drag is one step.
                if (DragChanged)
                    m_config->sessionView()->commit(
                        (DragMode == 1 ? QStringLiteral("изменение размера ") : QStringLiteral("перемещение ")) +
                            dragged->objectName(),
                        dragged);
            }
            DraggedControl = nullptr;
            DragChanged = false;
        } else if (button == Qt::RightButton && !ctrl) {
            if (RightClickedControl && tagOf(RightClickedControl) != 0 && m_config->actions()->popupMenu())
                m_config->actions()->popupMenu()->popup(globalPos);
        }
        break;
    default:
        break;
    }
}

bool DesignSurface::focus(TFormSvg *window)
{
    // The page's scroll box holds the keyboard for the surface: the editor's shortcuts
    // (delete, copy, paste) then reach the selection, and the arrows scroll the page.
    for (QWidget *p = window ? window->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *box = qobject_cast<QAbstractScrollArea *>(p)) {
            if (!box->hasFocus())
                box->setFocus(Qt::MouseFocusReason);
            return true;
        }
    return false;
}

bool DesignSurface::input(QWidget *receiver, QEvent *event)
{
    // Components on the surface are designed, not used: they take no keyboard focus, no
    // key, no click of their own and no context menu; the surface's filter above has already
    // seen the mouse on the window.
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    TFormSvg *window = surfaceWindowOf(receiver);
    if (!window)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (!focus(window))
            receiver->clearFocus();
        return true;
    case QEvent::ShortcutOverride:
        // Not taken: the key goes to the editor's shortcuts.
        event->ignore();
        return true;
    case QEvent::Wheel:
        if (insideSvgPanel(receiver, window))
            return false;
        // Passed up to the page, which scrolls.
        event->ignore();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (insideSvgPanel(receiver, window))
            return false;
        event->accept();
        return true;
    default:
        event->accept();
        return true;
    }
}
