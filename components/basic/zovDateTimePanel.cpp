/*
 * A panel that draws the current date and time, formatted by a user pattern, inside an optional
 * single border and up to two 3-D bevels. A timer schedules a repaint at a fixed interval, and
 * each paint formats the application clock's time afresh. With AutoSize on, fitFont sizes the font
 * from innerRect, which reproduces the insets Paint3DFrame draws, so the text fits the area it is
 * painted into. Geometry, font and locale changes each re-run the fit; the m_fitting guard stops
 * the font change that the fit itself raises from starting another fit.
 */
#include "components/basic/zovDateTimePanel.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdlib>

namespace {

// a * b / c rounded to nearest (halves away from zero), as the system's MulDiv; -1 for c = 0.
int mulDiv(int a, int b, int c)
{
    // Worked: mulDiv(36, 4, 5) is (144 + 2) / 5 = 29, where plain division gives 28.
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * b;
    // Rounding is done on magnitudes with the sign reapplied, so halves move away from zero for
    // either sign.
    const qint64 half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const qint64 q = (std::llabs(product) + half) / std::llabs(c);
    return int(negative ? -q : q);
}

// One 3-D frame line per step, top-left in one colour and bottom-right in the other; the
// rectangle shrinks by one pixel per step. Right and bottom are excluded.
void frame3D(QPainter &painter, QRect &rect, const QColor &topLeft, const QColor &bottomRight, int width)
{
    // Stops early once the rectangle is empty, so a bevel wider than the panel draws only what
    // fits.
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        const int l = rect.left(), t = rect.top();
        const int r = l + rect.width() - 1, b = t + rect.height() - 1;
        // The top and left lines stop before the far corner, leaving it to the bottom-right
        // colour.
        painter.fillRect(QRect(l, t, r - l, 1), topLeft);         // top, up to the corner
        painter.fillRect(QRect(l, t, 1, b - t), topLeft);         // left, up to the corner
        painter.fillRect(QRect(r, t, 1, b - t + 1), bottomRight); // right
        painter.fillRect(QRect(l, b, r - l + 1, 1), bottomRight); // bottom
        rect.adjust(1, 1, -1, -1);
    }
}

} // namespace

TzovDateTimePanel::TzovDateTimePanel(QObject *owner) : TControl(owner), m_timer(new QTimer(this))
{
    // Every paint fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The class library's panel size: a panel made from the palette is seen and can be grabbed.
    setGeometry(0, 0, 185, 41);
    // The text is measured and drawn in the widget's font, which follows Font from here on.
    QWidget::setFont(font()->toQFont());
    m_timer->setObjectName(QStringLiteral("FTimer"));
    m_timer->setInterval(kRepaintIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TzovDateTimePanel::TimerExpired);
    m_timer->start();
}

void TzovDateTimePanel::SetFrmtDateTime(const QString &value)
{
    if (value != m_frmtDateTime) {
        m_frmtDateTime = value;
        update();
    }
}

void TzovDateTimePanel::SetAutoSize(bool value)
{
    if (value != m_autoSize) {
        m_autoSize = value;
        // Only switching on refits; switching off keeps the size last fitted.
        if (value) {
            update();
            fitFont();
        }
    }
}

void TzovDateTimePanel::setBevelInner(TBevelCut value)
{
    m_bevelInner = value;
    fitFont();
    update();
}

void TzovDateTimePanel::setBevelOuter(TBevelCut value)
{
    m_bevelOuter = value;
    fitFont();
    update();
}

void TzovDateTimePanel::setBevelWidth(int value)
{
    // Widths below 1 are ignored, as are border widths below 0 below.
    if (value >= 1) {
        m_bevelWidth = value;
        fitFont();
        update();
    }
}

void TzovDateTimePanel::setBorderWidth(int value)
{
    if (value >= 0) {
        m_borderWidth = value;
        fitFont();
        update();
    }
}

void TzovDateTimePanel::setBorderStyle(TBorderStyle value)
{
    m_borderStyle = value;
    fitFont();
    update();
}

void TzovDateTimePanel::UpdateDateTime()
{
    update();
    fitFont();
    // repaint draws at once, unlike update, which only schedules a paint.
    repaint();
}

void TzovDateTimePanel::TimerExpired()
{
    update();
}

QString TzovDateTimePanel::dateTimeText() const
{
    return classlib::formatDateTime(m_frmtDateTime, classlib::appClock().now());
}

QRect TzovDateTimePanel::innerRect() const
{
    // The same insets as Paint3DFrame: 1 for a single border, the border width, and the bevel
    // width for each bevel that is not bvNone.
    QRect r = rect();
    if (m_borderStyle == TBorderStyle::bsSingle)
        r.adjust(1, 1, -1, -1);
    int inset = m_borderWidth;
    if (m_bevelOuter != bvNone)
        inset += m_bevelWidth;
    if (m_bevelInner != bvNone)
        inset += m_bevelWidth;
    return r.adjusted(inset, inset, -inset, -inset);
}

int TzovDateTimePanel::fittedFontSize(const QRect &rect, int widthAt1000)
{
    // 4 pixels of height and 30 of width are kept free. Worked: a 200x40 rect gives h 36 and w
    // 170; if five eights measure 2500 pixels at size 1000, the size is min(29, 1000 * 170 / 2500
    // = 68) = 29.
    const int h = rect.height() - 4;
    const int w = rect.width() - 30;
    if (h <= 0 || w <= 0 || widthAt1000 <= 0)
        return 0;
    return std::max(1, std::min(mulDiv(h, 4, 5), mulDiv(1000, w, widthAt1000)));
}

QRect TzovDateTimePanel::textBox(const QRect &rect, int tw, int th)
{
    const int l = rect.x(), t = rect.y();
    const int r = l + rect.width(), b = t + rect.height();
    // Centred by midpoint: x 10, width 100 and text 60 wide give left (10 + 110 - 60) / 2 = 30.
    const int left = (l + r - tw) / 2;
    const int top = (t + b - th) / 2;
    return QRect(left, top, tw, th);
}

void TzovDateTimePanel::fitFont()
{
    if (m_autoSize)
        ResizeFont(innerRect());
}

void TzovDateTimePanel::ResizeFont(const QRect &rect)
{
    if (m_fitting)
        return;
    // Measuring at 1000 pixels lets fittedFontSize scale the width linearly to any size.
    QFont probe = QWidget::font();
    probe.setPixelSize(1000);
    const int size = fittedFontSize(rect, QFontMetrics(probe).horizontalAdvance(QStringLiteral("88888")));
    if (size <= 0)
        return;
    // Setting the font raises a font change, which re-aligns; once is enough.
    m_fitting = true;
    font()->setHeight(-size);
    m_fitting = false;
}

QRect TzovDateTimePanel::Paint3DFrame(QPainter &painter) const
{
    const QColor face = classlib::colorToQColor(color());
    const QColor light = classlib::colorToQColor(classlib::clBtnHighlight);
    const QColor shadow = classlib::colorToQColor(classlib::clBtnShadow);
    QRect r = rect();
    if (m_borderStyle == TBorderStyle::bsSingle) {
        painter.setPen(classlib::colorToQColor(classlib::clWindowFrame));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    painter.fillRect(r, face);
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvLowered)
            frame3D(painter, r, shadow, light, m_bevelWidth);
        else if (cut != bvNone)
            frame3D(painter, r, light, shadow, m_bevelWidth);
    };
    // Outer bevel, then the border width as a gap, then inner bevel, each shrinking r, so the
    // returned rect is what is left for the text.
    bevel(m_bevelOuter);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    bevel(m_bevelInner);
    return r;
}

void TzovDateTimePanel::PaintDateTimeStr(QPainter &painter, const QRect &rect) const
{
    const QString text = dateTimeText();
    painter.setFont(QWidget::font());
    const QFontMetrics metrics(QWidget::font());
    const int th = metrics.height();
    const int tw = metrics.horizontalAdvance(text);
    // The text area is filled again because drawText does not erase what it does not cover.
    painter.fillRect(rect, classlib::colorToQColor(color()));
    const QColor ink = classlib::colorToQColor(font()->color());
    // Falls back to the palette's text colour when the font's colour converts to an invalid
    // QColor.
    painter.setPen(ink.isValid() ? ink : palette().color(QPalette::WindowText));
    painter.drawText(textBox(rect, tw, th),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextDontClip,
                     text);
}

void TzovDateTimePanel::paintEvent(QPaintEvent *)
{
    classlib::guarded([this] {
        QPainter painter(this);
        const QRect inner = Paint3DFrame(painter);
        PaintDateTimeStr(painter, inner);
    });
}

void TzovDateTimePanel::resizeEvent(QResizeEvent *event)
{
    TControl::resizeEvent(event);
    fitFont();
}

void TzovDateTimePanel::changeEvent(QEvent *event)
{
    TControl::changeEvent(event);
    // Regional settings or the font changed: the text and its fit change with them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange) {
        update();
        fitFont();
    }
}

void TzovDateTimePanel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    TControl::mousePressEvent(event);
}

void TzovDateTimePanel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on this panel and a left release inside its rectangle; dragging
    // out and releasing elsewhere gives none.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    TControl::mouseReleaseEvent(event);
    // The signal comes after the base handling, once m_pressed has been cleared.
    if (click)
        Q_EMIT OnClick();
}

void TzovDateTimePanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    TControl::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT OnDblClick();
}
