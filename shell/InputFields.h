#pragma once
// Input fields an engineer places on a project window: text, number with spin buttons, date
// and time. AaaType names the kind; in Config mode writing another kind has the editor
// replace the field by one of that kind. The number field marks a value beyond an enabled
// limit with a red frame (Work mode) and can report it in a message; the date field has two
// commands; the time field gives its time as hours plus minutes / 100.

#include "platform/classlib/Controls.h"

class QWidget;

class TEditBox : public TJvEdit {
    Q_OBJECT
    Q_PROPERTY(EditType AaaType READ AaaType WRITE setAaaType)
    Q_CLASSINFO("default:AaaType", "etEdit")
public:
    enum EditType { etEdit, etSpinEdit, etDateEdit, etTimeEdit };
    Q_ENUM(EditType)

    // The reader's and the palette's constructor: kind etEdit.
    Q_INVOKABLE explicit TEditBox(QObject *owner = nullptr);
    // The editor's constructor when it replaces a field: the kind stored, automatic sizing
    // off.
    TEditBox(QObject *owner, EditType kind);

    EditType AaaType() const { return m_type; }
    void setAaaType(EditType value);

private:
    EditType m_type = etEdit;
};

using EditType = TEditBox::EditType;

class TSpinEditBox : public TJvSpinEdit {
    Q_OBJECT
    Q_PROPERTY(TEditBox::EditType AaaType READ AaaType WRITE setAaaType)
    Q_PROPERTY(bool CheckByMessage READ CheckByMessage WRITE setCheckByMessage)
    Q_PROPERTY(bool cmd_ValidateMessage READ cmd_ValidateMessage WRITE setCmd_ValidateMessage)
    Q_PROPERTY(bool HighlightError READ HighlightError WRITE setHighlightError)
    Q_CLASSINFO("default:AaaType", "etEdit")
    Q_CLASSINFO("default:CheckByMessage", "False")
    Q_CLASSINFO("default:cmd_ValidateMessage", "False")
    Q_CLASSINFO("default:HighlightError", "False")
public:
    Q_INVOKABLE explicit TSpinEditBox(QObject *owner = nullptr);
    TSpinEditBox(QObject *owner, EditType kind);

    EditType AaaType() const { return m_type; }
    void setAaaType(EditType value);
    bool CheckByMessage() const { return m_checkByMessage; }
    // True switches off the spin edit's own range checks (its CheckOptions are emptied).
    void setCheckByMessage(bool value);
    bool cmd_ValidateMessage() const { return m_validate; }
    // True shows the range message when the value lies beyond an enabled limit.
    void setCmd_ValidateMessage(bool value);
    bool HighlightError() const { return m_highlightError; }
    // True in Work mode puts the range check on every change of the text, in place of the
    // field's OnChange handler.
    void setHighlightError(bool value);

    // The last range check found the value beyond an enabled limit: the red frame shows.
    bool OutOfRange() const { return m_outOfRange; }
    // The frame's thickness for a client area: a tenth of the smaller side, from 1 to 10.
    static int frameThickness(int clientWidth, int clientHeight);

protected:
    void change() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rangeCheck();
    bool belowMin() const { return checkMinValue() && value() < minValue(); }
    bool aboveMax() const { return checkMaxValue() && value() > maxValue(); }

    EditType m_type = TEditBox::etEdit;
    bool m_checkByMessage = false;
    bool m_validate = false;
    bool m_highlightError = false;
    bool m_outOfRange = false;
    bool m_rangeCheckInstalled = false;
    QWidget *m_frame;
};

class TDateEditBox : public TcxDateEdit {
    Q_OBJECT
    Q_PROPERTY(TEditBox::EditType AaaType READ AaaType WRITE setAaaType)
    Q_PROPERTY(bool cmd_SetToday READ cmd_SetToday WRITE setCmd_SetToday)
    Q_PROPERTY(int cmd_ShiftDay READ cmd_ShiftDay WRITE setCmd_ShiftDay)
    Q_CLASSINFO("default:AaaType", "etEdit")
    Q_CLASSINFO("default:cmd_SetToday", "False")
    Q_CLASSINFO("default:cmd_ShiftDay", "0")
public:
    Q_INVOKABLE explicit TDateEditBox(QObject *owner = nullptr);
    TDateEditBox(QObject *owner, EditType kind);

    EditType AaaType() const { return m_type; }
    void setAaaType(EditType value);
    bool cmd_SetToday() const { return m_setToday; }
    // True sets the date to today (time of day 0).
    void setCmd_SetToday(bool value);
    int cmd_ShiftDay() const { return m_shiftDay; }
    // Moves the date by n days on every write of n other than 0.
    void setCmd_ShiftDay(int days);

private:
    EditType m_type = TEditBox::etEdit;
    bool m_setToday = false;
    int m_shiftDay = 0;
};

class TTimeEditBox : public TcxTimeEdit {
    Q_OBJECT
    Q_PROPERTY(TEditBox::EditType AaaType READ AaaType WRITE setAaaType)
    Q_PROPERTY(float FloatHourMin READ FloatHourMin STORED false)
    Q_CLASSINFO("default:AaaType", "etEdit")
public:
    Q_INVOKABLE explicit TTimeEditBox(QObject *owner = nullptr);
    TTimeEditBox(QObject *owner, EditType kind);

    EditType AaaType() const { return m_type; }
    void setAaaType(EditType value);
    // The entered time as hours + minutes / 100 (14:30 gives 14.3); the text becomes the
    // field's time. A text that is no time raises classlib::Exception.
    float FloatHourMin();

private:
    EditType m_type = TEditBox::etEdit;
};

// A field of the kind through the editor's constructor (owner, kind); what the editor's
// replacement of a field creates.
TControl *CreateEditBox(QObject *owner, EditType kind);
