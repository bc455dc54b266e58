/*
 * Turns mouse button events seen by the application object's event filter into the rule events of
 * bound controls. eventFilter passes left and right presses, releases and double clicks to
 * applMouseEvent. It drops the copies Qt offers to parents and finds the component control nearest
 * the receiver inside a TForm with a live widget. It then sends down, up, click and double-click
 * through DoEventToComponent to that form's live widget. A click needs press and release on the
 * same control; when a rule sets repeat, resend replays the click, marked by m_resending. Panel
 * list notifications attach click callbacks to new SVG and Orsan panels and drop the live widgets
 * of panels being destroyed.
 */
#include "opccore/live/zovOpcMouse.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/svgengine/SvgView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

void TzovOpcApplication::DoEventToComponent(TzovTypeEvent aTypeEvent, QObject *aControl, bool &repeatEvent)
{
    if (!aControl)
        return;
    // Events go to the live widget of the control's head form; with no head form or no live widget
    // there, the event is dropped.
    QWidget *head = GetHeadForm(aControl);
    if (!head)
        return;
    if (TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(head))
        live->DoEventToComponent(aTypeEvent, aControl, repeatEvent);
}

QObject *TzovOpcApplication::FindControlForEvent(QObject *aReceiver) const
{
    // A receiver that is no widget gives no control.
    QWidget *control = aReceiver && aReceiver->isWidgetType() ? static_cast<QWidget *>(aReceiver) : nullptr;
    // Parts of a control that are no components (a button's inner push button) and
    // disabled controls are passed up to the control that holds them.
    while (control && (!classlib::componentOf(control) || !control->isEnabled() || !control->isVisible()))
        control = control->parentWidget();
    if (!control)
        return nullptr;
    // Any TForm ancestor with a live widget qualifies; the control itself is returned, not the
    // form.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (CheckParentClass(w, "TForm") && GetOpcRunVclWidgetOverWidget(w))
            return control;
    return nullptr;
}

bool TzovOpcApplication::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    switch (aEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Events sent by resend, and events to non-widgets, are left alone.
        if (!m_resending && aWatched->isWidgetType())
            classlib::guarded([&] { applMouseEvent(aWatched, static_cast<QMouseEvent *>(aEvent)); });
        break;
    default:
        break;
    }
    return false; // the control always gets its event
}

void TzovOpcApplication::applMouseEvent(QObject *aReceiver, QMouseEvent *aEvent)
{
    // Only left and right buttons fire rules; middle and extra buttons are ignored.
    if (aEvent->button() != Qt::LeftButton && aEvent->button() != Qt::RightButton)
        return;
    // Qt offers an event that a child ignores to its parents as copies: one event, one use.
    const MouseSignature signature{int(aEvent->type()), int(aEvent->button()), aEvent->timestamp(),
                                   aEvent->globalPosition()};
    // A copy has the same type, button, timestamp and global position as the event already
    // handled, so it is dropped. A real second press differs at least in its timestamp.
    if (signature.type == m_lastMouse.type && signature.button == m_lastMouse.button &&
        signature.timestamp == m_lastMouse.timestamp && signature.global == m_lastMouse.global)
        return;
    // Stored before the poster-mode test, so copies of a poster click are dropped too.
    m_lastMouse = signature;

    // In poster mode a click on a scheme hangs or removes posters and fires no rule.
    if (auto *view = qobject_cast<svgengine::SvgView *>(aReceiver); view && view->postersMode())
        return;
    const bool left = aEvent->button() == Qt::LeftButton;
    // Left and right keep separate press controls, so a left press followed by a right release
    // makes no click.
    QPointer<QObject> &clickControl = left ? fLeftClickControl : fRightClickControl;
    QObject *control = FindControlForEvent(aReceiver);
    bool repeat = false;
    switch (aEvent->type()) {
    case QEvent::MouseButtonPress:
        // A press on no qualifying control stores null, so its release fires no click.
        clickControl = control;
        DoEventToComponent(left ? teLeftDown : teRightDown, control, repeat);
        break;
    case QEvent::MouseButtonRelease: {
        DoEventToComponent(left ? teLeftUp : teRightUp, control, repeat);
        // The QPointer turns null if the control was destroyed between press and release, and no
        // click fires.
        if (clickControl) {
            QObject *pressed = clickControl.data();
            // Cleared before the rule runs, so one press gives at most one click.
            clickControl = nullptr;
            if (pressed == control) {
                // control equals the non-null pressed control here, so the dereference is valid.
                if (left && control->isWidgetType())
                    static_cast<QWidget *>(control)->update();
                DoEventToComponent(left ? teLeftClick : teRightClick, control, repeat);
                if (repeat)
                    resend(control, aEvent, {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
            }
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        DoEventToComponent(left ? teLeftDblClick : teRightDblClick, control, repeat);
        if (repeat)
            resend(control, aEvent, {QEvent::MouseButtonDblClick});
        break;
    default:
        break;
    }
}

void TzovOpcApplication::resend(QObject *aControl, const QMouseEvent *aEvent, QList<QEvent::Type> aTypes)
{
    // Held by QPointer so that a control freed by an event sent earlier stops the loop.
    QPointer<QWidget> target = aControl && aControl->isWidgetType() ? static_cast<QWidget *>(aControl) : nullptr;
    // The control sees the click again after the message box took it; these events are
    // marked so that the filter does not take them for a new click.
    struct Guard {
        bool &flag;
        bool saved;
        ~Guard() { flag = saved; }
    } guard{m_resending, m_resending};
    m_resending = true;
    for (QEvent::Type type : aTypes) {
        if (!target)
            return;
        const QPointF local = target->mapFromGlobal(aEvent->globalPosition());
        // The release event carries no held buttons; a press or double click carries the button
        // itself.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : aEvent->button();
        QMouseEvent copy(type, local, local, aEvent->globalPosition(), aEvent->button(), buttons, aEvent->modifiers());
        QCoreApplication::sendEvent(target, &copy);
    }
}

void TzovOpcApplication::OnNotifyListSvgPanels(TzovSvgPanel *aPanel, TListNotification aAction)
{
    if (!aPanel)
        return;
    if (aAction == lnAdded) {
        aPanel->AddClickObjNotify(
            [this](TzovSvgPanel *p, const QString &ids, TzovTypeEvent type) { OnEventToSvgObj(p, ids, type); });
        return;
    }
    // The panel is being destroyed: its live widget goes without touching it.
    for (auto &[binding, list] : m_runSvgWidgets)
        if (TzovOpcRunSvgWidget *widget = list->GetRunSvgWidgetOverSvgPanel(aPanel)) {
            // The widget is told first, so that it does not touch the panel when it is freed;
            // taken frees it at the end of this block.
            widget->panelGone();
            std::unique_ptr<TzovOpcRunSvgWidget> taken = list->Extract(widget);
            // Stops at the first live widget found over the panel.
            break;
        }
    // Paint-lock entries of the departing panel are dropped as well.
    m_paintLockedPanels.removeIf([aPanel](const QPointer<TzovSvgPanel> &p) { return p.data() == aPanel; });
}

void TzovOpcApplication::OnNotifyListOrsanPanels(TzovOrsanPanel *aPanel, TListNotification aAction)
{
    if (!aPanel)
        return;
    if (aAction == lnAdded) {
        aPanel->AddClickObjNotify(
            [this](TzovOrsanPanel *p, const QString &ids, TzovTypeEvent type) { OnEventToOrsanObj(p, ids, type); });
        return;
    }
    for (auto &[binding, list] : m_runOrsanWidgets)
        if (TzovOpcRunOrsanWidget *widget = list->GetRunOrsanWidgetOverOrsanPanel(aPanel)) {
            // Freed now: a later panel may come to live at the same address.
            widget->panelGone();
            std::unique_ptr<TzovOpcRunOrsanWidget> taken = list->Extract(widget);
            break;
        }
}

void TzovOpcApplication::OnEventToSvgObj(TzovSvgPanel *aSvgPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent)
{
    // A panel without a live widget ignores the click.
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    if (!widget)
        return;
    // The panel takes the focus before the rule runs.
    aSvgPanel->SetFocus();
    widget->OnEventToSvgObj(aIdObjs, aTypeEvent);
}

void TzovOpcApplication::OnEventToOrsanObj(TzovOrsanPanel *aOrsanPanel, const QString &aIdObjs,
                                           TzovTypeEvent aTypeEvent)
{
    // As for SVG panels, but here no paint-lock list is involved.
    TzovOpcRunOrsanWidget *widget = GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel);
    if (!widget)
        return;
    aOrsanPanel->setFocus();
    widget->OnEventToOrsanObj(aIdObjs, aTypeEvent);
}
