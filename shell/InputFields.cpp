/*
 * Implements the four input field kinds. Each keeps its AaaType in m_type and routes writes
 * through acceptEditType, which in Config mode either asks the editor to swap the field or lets
 * the value be stored. The spin field owns a RangeFrame child laid over its edit that paints the
 * red frame whenever rangeCheck has set m_outOfRange; in Work mode HighlightError makes change run
 * rangeCheck on each text change. CreateEditBox picks the class for a kind through the
 * constructors that take a kind, which turn automatic sizing off.
 */
#include "InputFields.h"

#include "NeighbourServices.h"
#include "ProjectPaths.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/UiServices.h"

#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include <cmath>

using namespace classlib;

namespace {

// The kind of a field changes only in the editor: another kind replaces the field, its own
// kind is stored (a field read from a file starts at etEdit and receives its stored kind).
// Returns true when the value is to be stored.
bool acceptEditType(QObject *field, EditType stored, EditType own, EditType value)
{
    // Outside Config mode every write is ignored, and a write of the kind already stored changes
    // nothing.
    if (!gConfigMode() || value == stored)
        return false;
    if (value != own) {
        // With no editor host, a request for another kind is dropped.
        if (EditorHost *editor = editorHost())
            editor->replaceEditBox(field, int(value));
        return false; // the field may be on its way out: leave it alone
    }
    return true;
}

// The pack's own automatic sizing, which the date and time editors keep as a stored line.
void keepAutoSizeOff(TControl *field)
{
    field->setKeptProperty(QStringLiteral("AutoSize"), TextFormValue::boolean(false));
}

// Drawn over the spin field's edit, which would otherwise cover a frame painted beneath it.
class RangeFrame final : public QWidget {
public:
    explicit RangeFrame(TSpinEditBox *field) : QWidget(field), m_field(field)
    {
        // The overlay lets mouse events through to the spin edit and paints only its red bars, so
        // the edit stays visible beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(field->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_field->OutOfRange())
            return;
        const int w = width();
        const int h = height();
        // For a 120x24 client the thickness is 24 / 10 = 2, so four 2-pixel bars line the edges.
        const int t = TSpinEditBox::frameThickness(w, h);
        QPainter painter(this);
        const QColor red = colorToQColor(clRed);
        painter.fillRect(QRect(0, 0, w, t), red);
        painter.fillRect(QRect(0, 0, t, h), red);
        painter.fillRect(QRect(0, h - t, w, t), red);
        painter.fillRect(QRect(w - t, 0, t, h), red);
    }

private:
    TSpinEditBox *m_field;
};

} // namespace

// ---- TEditBox ----

TEditBox::TEditBox(QObject *owner) : TJvEdit(owner) {}

TEditBox::TEditBox(QObject *owner, EditType kind) : TJvEdit(owner)
{
    m_type = kind;
    setAutoSize(false);
}

void TEditBox::setAaaType(EditType value)
{
    if (acceptEditType(this, m_type, etEdit, value))
        m_type = value;
}

// ---- TSpinEditBox ----

TSpinEditBox::TSpinEditBox(QObject *owner) : TJvSpinEdit(owner), m_frame(new RangeFrame(this)) {}

TSpinEditBox::TSpinEditBox(QObject *owner, EditType kind) : TSpinEditBox(owner)
{
    m_type = kind;
    setAutoSize(false);
    // These run after the delegated constructor has built the frame; setHighlightError installs
    // the range check only in Work mode.
    m_outOfRange = false;
    setCheckByMessage(true);
    setHighlightError(true);
}

void TSpinEditBox::setAaaType(EditType value)
{
    if (acceptEditType(this, m_type, TEditBox::etSpinEdit, value))
        m_type = value;
}

void TSpinEditBox::setCheckByMessage(bool value)
{
    m_checkByMessage = value;
    // Only a write of true empties CheckOptions; false leaves whatever options the field already
    // has.
    if (value)
        setKeptProperty(QStringLiteral("CheckOptions"), TextFormValue::set({}));
}

void TSpinEditBox::setHighlightError(bool value)
{
    m_highlightError = value;
    if (value && !gConfigMode())
        m_rangeCheckInstalled = true;
}

void TSpinEditBox::change()
{
    if (!m_rangeCheckInstalled) {
        TJvSpinEdit::change();
        return;
    }
    // The range check takes the place of the field's own OnChange handler.
    Q_EMIT textChanged();
    rangeCheck();
}

void TSpinEditBox::rangeCheck()
{
    if (!m_highlightError)
        return;
    // A limit counts only when its check flag is on; raising keeps the frame above the edit in
    // case the children were restacked.
    m_outOfRange = belowMin() || aboveMax();
    m_frame->raise();
    m_frame->update();
}

void TSpinEditBox::resizeEvent(QResizeEvent *event)
{
    TJvSpinEdit::resizeEvent(event);
    m_frame->setGeometry(rect());
    m_frame->raise();
}

int TSpinEditBox::frameThickness(int clientWidth, int clientHeight)
{
    // Clamped at both ends: a field 5 pixels high still gets 1, and a 200x150 one gets 10 instead
    // of 15.
    return qBound(1, qMin(clientWidth, clientHeight) / 10, 10);
}

void TSpinEditBox::setCmd_ValidateMessage(bool value)
{
    // Writing false only stores the value; each write of true checks again and shows a message
    // only when a limit is broken.
    m_validate = value;
    if (!value)
        return;
    const bool below = belowMin();
    const bool above = aboveMax();
    const QString min = floatToStr(minValue());
    const QString max = floatToStr(maxValue());
    QString text;
    // Both hold only when the minimum exceeds the maximum, and then the message gives the whole
    // range.
    if (below && above)
        text = QStringLiteral("Введенное значение должно быть от ") + min + QStringLiteral(" до ") + max +
               QStringLiteral(" !");
    else if (above)
        text = QStringLiteral("Введенное значение должно быть не больше, чем ") + max + QStringLiteral(" !");
    else if (below)
        text = QStringLiteral("Введенное значение должно быть не меньше, чем ") + min + QStringLiteral(" !");
    else
        return;
    ui().message(MessageKind::Error, QStringLiteral("Ошибка ввода - нарушен диапазон"), text, Buttons::Ok, window());
}

// ---- TDateEditBox ----

TDateEditBox::TDateEditBox(QObject *owner) : TcxDateEdit(owner) {}

TDateEditBox::TDateEditBox(QObject *owner, EditType kind) : TcxDateEdit(owner)
{
    m_type = kind;
    keepAutoSizeOff(this);
    setCmd_SetToday(true);
}

void TDateEditBox::setAaaType(EditType value)
{
    if (acceptEditType(this, m_type, TEditBox::etDateEdit, value))
        m_type = value;
}

void TDateEditBox::setCmd_SetToday(bool value)
{
    // floor drops the time of day from the clock's date-time, so today at midnight is set; each
    // write of true sets it again.
    if (value)
        setDate(std::floor(appClock().now()));
    m_setToday = value;
}

void TDateEditBox::setCmd_ShiftDay(int days)
{
    // Each non-zero write shifts the date again, so writing 3 twice moves it by 6 days; the stored
    // value is only the last write.
    if (days != 0)
        setDate(date() + days);
    m_shiftDay = days;
}

// ---- TTimeEditBox ----

TTimeEditBox::TTimeEditBox(QObject *owner) : TcxTimeEdit(owner) {}

TTimeEditBox::TTimeEditBox(QObject *owner, EditType kind) : TcxTimeEdit(owner)
{
    m_type = kind;
    keepAutoSizeOff(this);
}

void TTimeEditBox::setAaaType(EditType value)
{
    if (acceptEditType(this, m_type, TEditBox::etTimeEdit, value))
        m_type = value;
}

float TTimeEditBox::FloatHourMin()
{
    const QString text = lineEdit()->text();
    TDateTime value = 0;
    if (!tryStrToDateTime(text, value))
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
    // The parsed value is written back, so the field's time matches the text just read.
    setTime(value);
    int hour = 0, minute = 0, second = 0, msec = 0;
    decodeTime(value, hour, minute, second, msec);
    // Minutes count as hundredths, so 9:05 gives 9.05, not 9.083; seconds and milliseconds are
    // dropped.
    return float(static_cast<long double>(hour) + static_cast<long double>(minute) * 0.01L);
}

// ---- factory ----

TControl *CreateEditBox(QObject *owner, EditType kind)
{
    // Each special kind gets its own class; etEdit and any value outside the enum become a plain
    // text field.
    switch (kind) {
    case TEditBox::etSpinEdit:
        return new TSpinEditBox(owner, kind);
    case TEditBox::etDateEdit:
        return new TDateEditBox(owner, kind);
    case TEditBox::etTimeEdit:
        return new TTimeEditBox(owner, kind);
    case TEditBox::etEdit:
        break;
    }
    return new TEditBox(owner, kind);
}
