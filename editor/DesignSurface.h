#pragma once
// The design surface: the editor's one selection and the mouse on the project windows (what
// a press hits, a drag that moves or resizes a component as one step, the popup menu), and
// the components kept from taking input of their own while they are designed.

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;
class TFormConfig;
class TFormSvg;

class DesignSurface : public QObject {
    Q_OBJECT
public:
    explicit DesignSurface(TFormConfig *config);

    // Selects object everywhere it shows (its window's frame, the tree, the inspector, the
    // page, an open binding designer) except in source, which selected it.
    void SelectObject(QObject *object, QObject *source = nullptr);
    static TFormSvg *WindowOf(QObject *object);
    // Windows and panels hold components; the application object and leaves do not.
    static bool isContainer(QObject *object);
    // The active tab's window, or nullptr.
    TFormSvg *activeWindow() const;
    // What a mouse event at a global point on `target` (the widget under the cursor) hits.
    QWidget *HitTest(QWidget *target, const QPoint &globalPos) const;
    static QWidget *ControlAtPoint(QWidget *control, QWidget *target, QPoint pos);
    // One mouse event as the surface sees it; tests drive the surface through it without a
    // window system's pointer.
    void mouse(QEvent::Type type, Qt::MouseButton button, QWidget *target, const QPoint &globalPos, bool ctrl);
    // Gives the keyboard to the page that holds the window; false when it lies on none.
    bool focus(TFormSvg *window);
    // Keeps focus, keys, clicks and context menus from the components on the surface; true
    // when the event was taken.
    bool input(QWidget *receiver, QEvent *event);
    // Nothing selected, dragged or framed (the windows are about to go).
    void clear();

    QPointer<QObject> SelectedObject;
    // 0 while windows are being built or torn down: selecting is ignored.
    int SelectionEnabled = 1;
    QPoint LastMousePos;
    QPointer<QWidget> DraggedControl;
    QPointer<QWidget> RightClickedControl;
    // 0: the drag moves the control; 1: it resizes it by the selection frame.
    int DragMode = 0;
    // The drag under way moved or resized its control: one step when the button is let go.
    bool DragChanged = false;

private:
    // The open designer moves to target; the keyboard stays with the editor's widget that had it.
    void followWithDesigner(QWidget *target);

    TFormConfig *m_config;
    // The window whose selection frame is shown.
    QPointer<TFormSvg> m_framedWindow;
};
