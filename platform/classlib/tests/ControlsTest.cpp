#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/Controls.h"

#include <gtest/gtest.h>

using namespace classlib;

namespace {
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
    EXPECT_EQ(top1->geometry(), QRect(0, 0, 300, 30));
    EXPECT_EQ(top2->geometry(), QRect(0, 30, 300, 15));
    EXPECT_EQ(bottom->geometry(), QRect(0, 180, 300, 20));
    EXPECT_EQ(left->geometry(), QRect(0, 45, 40, 135));
    EXPECT_EQ(right->geometry(), QRect(272, 48, 25, 129)); // margins 2,3,3,3 around its width
    EXPECT_EQ(client->geometry(), QRect(40, 45, 230, 135));
    form.setClientHeight(300);
    EXPECT_EQ(bottom->geometry(), QRect(0, 280, 300, 20));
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
    EXPECT_EQ(form->findComponent(QStringLiteral("timer1")), timer.data());
    EXPECT_EQ(form->components().size(), 2);
    delete panel.data();
    EXPECT_EQ(form->components().size(), 1);
    delete form;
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
    panel->font()->setHeight(-20);
    EXPECT_FALSE(panel->parentFont());
    form.font()->setName(QStringLiteral("Verdana"));
    EXPECT_EQ(panel->font()->name(), QStringLiteral("Arial"));
    auto *label = new TLabel(&form);
    label->setParentControl(panel);
    panel->setColor(clRed);
    EXPECT_EQ(label->color(), clRed);
    EXPECT_FALSE(label->isPropertyStored(QStringLiteral("Color")));
}

TEST(Controls, RegistryKnowsClassesAndAncestors)
{
    registerBaseControls();
    const ClassRegistry &r = ClassRegistry::instance();
    EXPECT_TRUE(r.isRegistered(QStringLiteral("TJvSpinEdit")));
    EXPECT_EQ(ClassRegistry::ancestorNames(&TJvSpinEdit::staticMetaObject).mid(0, 4),
              (QStringList{"TJvSpinEdit", "TEdit", "TControl", "QWidget"}));
    std::unique_ptr<QObject> o(r.create(QStringLiteral("TcxDateEdit"), nullptr));
    EXPECT_TRUE(inheritsClass(o.get(), "TcxCustomEdit"));
    EXPECT_FALSE(inheritsClass(o.get(), "TEdit"));
}
