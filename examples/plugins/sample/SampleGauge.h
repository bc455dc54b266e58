/*
 * Declares the gauge component, whose Value and MaxValue are Qt properties with defaults given as
 * class info. Each setter calls update, so the next paint reads both fields anew.
 */
#pragma once
// A pointer gauge: Value on a half-circle scale from 0 to MaxValue.

#include "platform/classlib/Controls.h"

class TSampleGauge : public TControl {
    Q_OBJECT
    Q_PROPERTY(double Value READ value WRITE setValue)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)
    Q_CLASSINFO("default:Value", "0")
    Q_CLASSINFO("default:MaxValue", "100")
public:
    Q_INVOKABLE explicit TSampleGauge(QObject *owner = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool paintsBackground() const override { return false; }

private:
    double m_value = 0.0;
    // A MaxValue of zero or less parks the needle at the left end. Otherwise Value 50 of 100 gives
    // share 0.5 and angle π/2, so the needle points straight up.
    double m_maxValue = 100.0;
};
