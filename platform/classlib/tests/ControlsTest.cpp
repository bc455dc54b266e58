/*
 * Tests control behaviour built in code rather than read from files. The areas covered are
 * alignment and anchor layout, ownership and case-insensitive name lookup, font and colour taken
 * from the parent, registry ancestry, TForm border style, state and icons mapped onto Qt window
 * flags, and splitter dragging through sent mouse events. The child helper makes a panel that is
 * both owned by and placed in its parent, then sets its bounds before its alignment.
 */
#include "platform/classlib/Controls.h"
#include "platform/classlib/ClassRegistry.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace classlib;

namespace {
// The parent is both owner and parent control. Bounds are set first because alignment starts from
// them.
TPanel *child(TControl *parent, TControl::TAlign align, QRect bounds)
{
    auto *p = new TPanel(parent);
    p->setParentControl(parent);
    p->setBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    p->setAlign(align);
    return p;
}
} // namespace

TEST(Controls, AlignmentFillsInTheOriginalOrder)
{
    // As a file is read: bounds and alignment first, the layout when loading ends.
    TForm form;
    // csLoading defers layout, so it runs once at loaded() over every aligned child.
    form.setComponentState(csLoading, true);
    form.setClientWidth(300);
    form.setClientHeight(200);
    TPanel *client = child(&form, TControl::alClient, {0, 0, 10, 10});
    TPanel *bottom = child(&form, TControl::alBottom, {0, 0, 10, 20});
    TPanel *top2 = child(&form, TControl::alTop, {0, 50, 10, 15});
    TPanel *top1 = child(&form, TControl::alTop, {0, 5, 10, 30});
    TPanel *left = child(&form, TControl::alLeft, {0, 0, 40, 10});
    TPanel *right = child(&form, TControl::alRight, {0, 0, 25, 10});
    right->setAlignWithMargins(true);
    right->margins()->setLeft(2);
    form.loaded();
    // alTop panels are placed by their original Top, not by creation order: top1 (Top 5) takes
    // 0..30 before top2 (Top 50) takes 30..45.
    EXPECT_EQ(top1->geometry(), QRect(0, 0, 300, 30));
    EXPECT_EQ(top2->geometry(), QRect(0, 30, 300, 15));
    EXPECT_EQ(bottom->geometry(), QRect(0, 180, 300, 20));
    // Left and right panels fill the band between the tops and the bottom: from 45 to 180, a
    // height of 135.
    EXPECT_EQ(left->geometry(), QRect(0, 45, 40, 135));
    // With margins 2,3,3,3, x is 300 - 3 - 25 = 272, y is 45 + 3 = 48 and the height is 135 - 6 =
    // 129.
    EXPECT_EQ(right->geometry(), QRect(272, 48, 25, 129)); // margins 2,3,3,3 around its width
    // The client takes what is left: 300 - 40 - (25 + 2 + 3) = 230 wide.
    EXPECT_EQ(client->geometry(), QRect(40, 45, 230, 135));
    form.setClientHeight(300);
    EXPECT_EQ(bottom->geometry(), QRect(0, 280, 300, 20));
    // A taller client area moves the bottom panel to 280 and stretches the client to 280 - 45 =
    // 235.
    EXPECT_EQ(client->geometry(), QRect(40, 45, 230, 235));
}

TEST(Controls, AnchorsFollowTheParentsSize)
{
    TPanel parent;
    parent.setBounds(0, 0, 200, 100);
    parent.loaded();
    struct Row {
        TControl::TAnchors anchors;
        QRect after;
    };
    const Row rows[] = {
        {TControl::akLeft | TControl::akTop, QRect(10, 10, 50, 20)},
        {TControl::akRight | TControl::akBottom, QRect(60, 40, 50, 20)},
        {TControl::akLeft | TControl::akRight | TControl::akTop, QRect(10, 10, 100, 20)},
        {TControl::akLeft | TControl::akTop | TControl::akBottom, QRect(10, 10, 50, 50)},
    };
    QList<TPanel *> panels;
    for (const Row &r : rows) {
        auto *p = child(&parent, TControl::alNone, {10, 10, 50, 20});
        p->setAnchors(r.anchors);
        panels << p;
    }
    // The parent grows by 50 in width and 30 in height. Right|Bottom shifts to (60, 40), L|R|T
    // widens to 100 and L|T|B heightens to 50.
    parent.setBounds(0, 0, 250, 130);
    for (int i = 0; i < panels.size(); ++i)
        EXPECT_EQ(panels[i]->geometry(), rows[i].after) << i;
}

TEST(Controls, OwnerFreesWhatItOwnsAndNamesFindThem)
{
    auto *form = new TForm;
    QPointer<TComponent> timer = new TComponent(form);
    timer->setObjectName(QStringLiteral("Timer1"));
    QPointer<TPanel> panel = new TPanel(form); // owned, but no parent control
    // findComponent matches names without regard to case, and the panel counts as a component
    // without a parent control.
    EXPECT_EQ(form->findComponent(QStringLiteral("timer1")), timer.data());
    EXPECT_EQ(form->components().size(), 2);
    // Deleting an owned component removes it from its owner's list.
    delete panel.data();
    EXPECT_EQ(form->components().size(), 1);
    delete form;
    // Deleting the owner frees what it owns, so the QPointer becomes null.
    EXPECT_TRUE(timer.isNull());
}

TEST(Controls, FontAndColorFollowTheParentUntilSet)
{
    TForm form;
    auto *panel = new TPanel(&form);
    panel->setParentControl(&form);
    form.font()->setName(QStringLiteral("Arial"));
    EXPECT_EQ(panel->font()->name(), QStringLiteral("Arial"));
    EXPECT_TRUE(panel->parentFont());
    // Changing any font value of the panel clears parentFont, so the later Verdana change on the
    // form does not reach it.
    panel->font()->setHeight(-20);
    EXPECT_FALSE(panel->parentFont());
    form.font()->setName(QStringLiteral("Verdana"));
    EXPECT_EQ(panel->font()->name(), QStringLiteral("Arial"));
    auto *label = new TLabel(&form);
    label->setParentControl(panel);
    panel->setColor(clRed);
    EXPECT_EQ(label->color(), clRed);
    // The label's colour comes from its parent control, so it is not stored.
    EXPECT_FALSE(label->isPropertyStored(QStringLiteral("Color")));
}

TEST(Controls, RegistryKnowsClassesAndAncestors)
{
    registerBaseControls();
    const ClassRegistry &r = ClassRegistry::instance();
    EXPECT_TRUE(r.isRegistered(QStringLiteral("TJvSpinEdit")));
    // ancestorNames starts at the class itself and goes up through the Qt base classes.
    EXPECT_EQ(ClassRegistry::ancestorNames(&TJvSpinEdit::staticMetaObject).mid(0, 4),
              (QStringList{"TJvSpinEdit", "TEdit", "TControl", "QWidget"}));
    std::unique_ptr<QObject> o(r.create(QStringLiteral("TcxDateEdit"), nullptr));
    EXPECT_TRUE(inheritsClass(o.get(), "TcxCustomEdit"));
    // Class membership follows the registered ancestry: TcxDateEdit descends from TcxCustomEdit
    // but not from TEdit.
    EXPECT_FALSE(inheritsClass(o.get(), "TEdit"));
}

// A window's BorderStyle and WindowState reach the real window once the window is read;
// while its file is being read they are only kept.
TEST(Controls, FormBorderStyleAndStateShapeTheRealWindow)
{
    using BS = TForm::TFormBorderStyle;
    // Only bsNone removes the frame. Both tool styles map to a Qt tool window.
    const struct {
        BS style;
        Qt::WindowType type;
        bool frameless;
    } rows[] = {
        {BS::bsNone, Qt::Window, true},      {BS::bsToolWindow, Qt::Tool, false}, {BS::bsSizeToolWin, Qt::Tool, false},
        {BS::bsSizeable, Qt::Window, false}, {BS::bsSingle, Qt::Window, false},
    };
    TForm form;
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.style));
        form.setBorderStyle(row.style);
        EXPECT_EQ(form.borderStyle(), row.style);
        EXPECT_EQ(form.windowType(), row.type);
        EXPECT_EQ(bool(form.windowFlags() & Qt::FramelessWindowHint), row.frameless);
    }

    form.setWindowStateValue(TForm::wsMaximized);
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    form.setWindowStateValue(TForm::wsNormal);
    EXPECT_FALSE(form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));

    // An embedded window keeps its frame to itself.
    TForm host;
    TForm inner;
    inner.setParentControl(&host);
    inner.setBorderStyle(BS::bsToolWindow);
    // A form placed in another control is not a top-level window, whatever its BorderStyle.
    EXPECT_FALSE(inner.isWindow());
}

// The system menu brings the close button with it, as on the original frames.
TEST(Controls, BorderIconsChooseTheFrameButtons)
{
    TForm form;
    form.setBorderIcons(TForm::TBorderIcons(TForm::biSystemMenu | TForm::biMaximize));
    // biSystemMenu alone brings the close button; without it, as in the next setting, there is
    // none.
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    form.setBorderIcons(TForm::TBorderIcons(TForm::biMinimize));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

namespace {
// The mouse goes by screen positions; the bar moves under it while it is dragged.
void sendMouse(QWidget *w, QEvent::Type type, QPoint global)
{
    // Buttons are held for press and move and released on release. The local position is worked
    // out from the screen point.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void dragBar(QWidget *bar, QPoint by)
{
    // Starts one point inside the bar, moves halfway and then all the way, and releases at the
    // end.
    const QPoint start = bar->mapToGlobal(QPoint(1, 1));
    sendMouse(bar, QEvent::MouseButtonPress, start);
    sendMouse(bar, QEvent::MouseMove, start + by / 2);
    sendMouse(bar, QEvent::MouseMove, start + by);
    sendMouse(bar, QEvent::MouseButtonRelease, start + by);
}
} // namespace

// A bar aligned to the bottom above a bottom-aligned control (as the operational log's bar
// is made): dragging it changes that control's height, never below MinSize nor past the
// parent.
TEST(Controls, SplitterDragResizesTheControlItIsAlignedAgainst)
{
    TPanel parent;
    parent.setBounds(0, 0, 400, 300);
    TPanel *client = child(&parent, TControl::alClient, {0, 0, 10, 10});
    TPanel *log = child(&parent, TControl::alBottom, {0, 0, 10, 100});
    auto *bar = new TSplitter(&parent);
    bar->setParentControl(&parent);
    bar->setHeight(3);
    bar->setAlign(TControl::alBottom);
    // The log of height 100 sits at 300 - 100 = 200, and the 3-point bar sits right above it at
    // 197. The bar resizes the log.
    EXPECT_EQ(log->geometry(), QRect(0, 200, 400, 100));
    EXPECT_EQ(bar->geometry(), QRect(0, 197, 400, 3));
    EXPECT_EQ(bar->resizedControl(), log);

    dragBar(bar, {0, -50});
    // Dragging up by 50 makes the log 150 tall, moves the bar to 147 and shrinks the client to
    // 147.
    EXPECT_EQ(log->geometry(), QRect(0, 150, 400, 150));
    EXPECT_EQ(bar->geometry(), QRect(0, 147, 400, 3));
    EXPECT_EQ(client->height(), 147);

    dragBar(bar, {0, 500});
    EXPECT_EQ(log->height(), bar->minSize());
    dragBar(bar, {0, -1000});
    // The upward drag stops at the parent: 300 minus the bar's 3 leaves 297.
    EXPECT_EQ(log->height(), 297);

    // Left-aligned: the control to its left follows.
    TPanel side;
    side.setBounds(0, 0, 400, 300);
    TPanel *tree = child(&side, TControl::alLeft, {0, 0, 120, 10});
    auto *vbar = new TSplitter(&side);
    vbar->setParentControl(&side);
    vbar->setBounds(200, 0, 3, 10);
    vbar->setAlign(TControl::alLeft);
    // Left alignment puts the bar right after the 120-wide tree, ignoring its set x of 200;
    // dragging by 30 widens the tree to 150.
    EXPECT_EQ(vbar->x(), 120);
    dragBar(vbar, {30, 0});
    EXPECT_EQ(tree->width(), 150);
    EXPECT_EQ(vbar->x(), 150);
}
