#pragma once
// A panel that shows the current date and time, formatted by a date-time pattern, centred in
// its client area and repainted every 450 ms; with AutoSize the font is fitted to the panel.
// The time comes from classlib::appClock(), so tests drive it on a manual clock.

#include "platform/classlib/Color.h"

#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
class QTimer;

class TzovDateTimePanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString FrmtDateTime READ FrmtDateTime WRITE SetFrmtDateTime)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(TBevelCut BevelInner READ BevelInner WRITE setBevelInner)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE setBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(TColor Color READ Color WRITE setColor)
    Q_PROPERTY(QFont Font READ font WRITE setFont)

public:
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TBevelCut)
    enum TBorderStyle { bsNone, bsSingle };
    Q_ENUM(TBorderStyle)

    static constexpr int kRepaintIntervalMs = 450;

    explicit TzovDateTimePanel(QWidget *parent = nullptr);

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
    TColor Color() const { return m_color; }
    void setColor(TColor value);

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

private:
    void realign();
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
    TBorderStyle m_borderStyle = bsNone;
    TColor m_color = classlib::clBtnFace;
    bool m_fitting = false;
    bool m_pressed = false;
};
