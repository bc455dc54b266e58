#pragma once
// A panel that shows the current date and time, formatted by a date-time pattern, centred in
// its client area and repainted every 450 ms; with AutoSize the font is fitted to the panel.
// The time comes from classlib::appClock(), so tests drive it on a manual clock. It is a
// control like the others, so window files can hold it.

#include "orvel_export.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/Controls.h"

#include <QRect>
#include <QString>

class QPainter;
class QTimer;

class ORVEL_EXPORT TzovDateTimePanel : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString FrmtDateTime READ FrmtDateTime WRITE SetFrmtDateTime)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(TBevelCut BevelInner READ BevelInner WRITE setBevelInner)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE setBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(bool Enabled READ isEnabledProperty WRITE setEnabledProperty)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:FrmtDateTime", "")
    Q_CLASSINFO("default:AutoSize", "False")
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:BevelInner", "bvLowered")
    Q_CLASSINFO("default:BevelOuter", "bvRaised")
    Q_CLASSINFO("default:BevelWidth", "1")
    Q_CLASSINFO("default:BorderWidth", "0")
    Q_CLASSINFO("default:BorderStyle", "bsNone")
    Q_CLASSINFO("default:Color", "clBtnFace")
    Q_CLASSINFO("default:Enabled", "True")
    Q_CLASSINFO("default:ParentColor", "False")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:Visible", "True")

public:
    static constexpr int kRepaintIntervalMs = 450;

    // The reader's constructor: owner is the window being read, which also places it.
    Q_INVOKABLE explicit TzovDateTimePanel(QObject *owner = nullptr);

    QString FrmtDateTime() const { return m_frmtDateTime; }
    void SetFrmtDateTime(const QString &value);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut value);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int value);
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int value);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle value);
    TColor Color() const { return color(); }

    // Repaints at once, refitting the font first when AutoSize.
    Q_INVOKABLE void UpdateDateTime();

    // The text shown now: the clock's time formatted with FrmtDateTime.
    QString dateTimeText() const;
    // The area left inside the border and bevels, where the text goes and the font is fitted.
    QRect innerRect() const;
    // The repaint clock (owned by the panel).
    QTimer *timer() const { return m_timer; }

    // The pixel size that fits "88888" into rect (4 pixels of height and 30 of width spare),
    // given the width of "88888" at a size of 1000 pixels; 0 when rect leaves no room.
    static int fittedFontSize(const QRect &rect, int widthAt1000);
    // The text box centred in rect (right and bottom excluded), for a text tw wide and th high.
    static QRect textBox(const QRect &rect, int tw, int th);

public Q_SLOTS:
    void TimerExpired();

Q_SIGNALS:
    void OnClick();
    void OnDblClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void captionChanged() override {}

private:
    void fitFont();
    void ResizeFont(const QRect &rect);
    QRect Paint3DFrame(QPainter &painter) const;
    void PaintDateTimeStr(QPainter &painter, const QRect &rect) const;

    QTimer *m_timer;
    QString m_frmtDateTime;
    bool m_autoSize = false;
    TBevelCut m_bevelInner = bvLowered;
    TBevelCut m_bevelOuter = bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    TBorderStyle m_borderStyle = TBorderStyle::bsNone;
    bool m_fitting = false;
    bool m_pressed = false;
};
