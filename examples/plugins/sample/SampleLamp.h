/*
 * Declares the lamp component, whose Lit and LitColor are Qt properties with defaults and a type
 * name given as class info. Each setter calls update, so a change shows on the next paint.
 */
#pragma once
// A signal lamp: a circle in LitColor while Lit, grey otherwise.

#include "platform/classlib/Controls.h"

class TSampleLamp : public TControl {
    Q_OBJECT
    Q_PROPERTY(bool Lit READ lit WRITE setLit)
    Q_PROPERTY(TColor LitColor READ litColor WRITE setLitColor)
    Q_CLASSINFO("default:Lit", "False")
    Q_CLASSINFO("default:LitColor", "clLime")
    Q_CLASSINFO("type:LitColor", "TColor")
public:
    Q_INVOKABLE explicit TSampleLamp(QObject *owner = nullptr);

    bool lit() const { return m_lit; }
    void setLit(bool value);
    TColor litColor() const { return m_litColor; }
    void setLitColor(TColor value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool paintsBackground() const override { return false; }

private:
    bool m_lit = false;
    // Painting uses this colour only while m_lit is true; otherwise the circle is filled grey
    // whatever it holds.
    TColor m_litColor = classlib::clLime;
};
