#pragma once
// The signal information windows. TfrmSignalInfo shows everything the project's bindings
// for its class say about one signal: its labels are placeholders whose object names, like
// the class name, are what binding files refer to, and it publishes the user functions that
// those bindings call by name. TfrmExprSignalInfo is the small window that the expression
// display fills from one of its rows.

#include "platform/classlib/Controls.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/Variant.h"

#include <QPointer>
#include <QStringList>

class QTabBar;
class QTabWidget;
class TzovOpcListParUserFunc;

class TfrmSignalInfo : public TForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TfrmSignalInfo(QObject *owner = nullptr);

    // Owned components by name (the labels and panels that bindings address).
    TControl *control(const QString &name) const;
    TLabel *label(const QString &name) const { return qobject_cast<TLabel *>(control(name)); }
    // The labels that show values of the signal (not the captions before them).
    QList<TLabel *> valueLabels() const;
    QTabBar *topTabs() const { return m_topTabs; }
    // The colour a tab of the strip is painted in (clBtnFace until a page change colours it).
    TColor topTabColor(int index) const;
    const QStringList &opcNames() const { return m_opcNames; }
    void setOpcNames(const QStringList &names) { m_opcNames = names; }
    // The panels of a "ТУ" column ("left" or "right") from top to bottom.
    QList<TPanel *> columnOrder(bool left) const;

    // The tab strip's page change: colours the tabs and binds the window to the tab's name.
    void cxTopPageControlPageChanging(int newIndex);

    // --- user functions (set rules of the bindings call them by name) ---
    Q_INVOKABLE void ON_MoveUP(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                               int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                               quint16 &aQuality, bool &aSetProperties);
    Q_INVOKABLE void OFF_MoveUP(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                                quint16 &aQuality, bool &aSetProperties);
    Q_INVOKABLE void TEST_MoveDown(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                   int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                                   quint16 &aQuality, bool &aSetProperties);
    Q_INVOKABLE void PrintState(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                                quint16 &aQuality, bool &aSetProperties);
    Q_INVOKABLE void SetAlarmColor(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                   int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                                   quint16 &aQuality, bool &aSetProperties);

private:
    void moveInColumn(bool left, const QString &first, const QString &last);
    void arrangeColumn(bool left);

    QStringList m_opcNames;
    QTabWidget *m_pages = nullptr;
    QTabBar *m_topTabs = nullptr;
    QWidget *m_leftColumn = nullptr;
    QWidget *m_rightColumn = nullptr;
};

// The one information window of the program, registered with the services object; created
// on first use (see model/ui/StationModelWiring.h) and kept until its owner goes.
inline constexpr classlib::ServiceRef<TfrmSignalInfo> frmSignalInfo{};

// The state text of PrintState: text T of the first parameter and the code of the state s
// in square brackets ("0|1", "1|0" for a double-point signal of the model, "0|0" for 2,
// "1|1" for 3). A name or a state that is not an integer counts as a missing model signal.
QString FormatSignalState(const QString &opcName, const classlib::Variant &text, const classlib::Variant &state);
// The text when there is nothing to print from.
QString UndefinedSignalState();

// Copies the names (none: empty) and shows one tab per name, captioned with the name's
// "\Глобальный_номер" read from the default alias; the strip shows only for two or more.
void FillSignalTabs(TfrmSignalInfo *window, const QStringList *names);
// Puts what the station model knows of the signal named by the OPC name (its global number)
// into the value labels and empties the others, so that no placeholder and nothing of the
// signal shown before stays; the bindings then add what the server publishes.
void FillSignalFromModel(TfrmSignalInfo *window, const QString &opcName);
// Hides the tab strip, fills the labels from the model, binds the window to the OPC name and
// shows it (not modal).
void ShowSignalInfo(TfrmSignalInfo *window, const QString &opcName);

// The small window's height, fixed.
constexpr int kExprSignalInfoHeight = 225;

class TfrmExprSignalInfo : public TForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TfrmExprSignalInfo(QObject *owner = nullptr);
    TLabel *label(const QString &name) const;
    // Opens the full information window for the signal this window is bound to.
    Q_INVOKABLE void lbl_signalNameClick();
    Q_INVOKABLE void btn_cancelClick();
    // Shows the window modally until "Закрыть" or the window's close hides it.
    void showModal();
};

// A label's style colour and whether it shows: opaque labels paint it as their background,
// transparent ones keep it (the properties "StyleColor" and "Transparent").
void SetLabelBackground(TLabel *label, bool opaque, TColor colour);
TColor LabelStyleColor(const TLabel *label);

// "dd mmm YYYY   hh:mm:ss.zzz" with Russian short month names from a fixed table, whatever
// the locale.
QString FormatSignalTime(classlib::TDateTime time);
// Fills the small window (the part of ShowExprSignalInfo before it is shown).
void FillExprSignalInfo(TfrmExprSignalInfo *window, const QString &title, const QString &valueText,
                        const QString &stateText, classlib::TDateTime time, bool analog, bool bad, bool repair);
void ShowExprSignalInfo(TfrmExprSignalInfo *window, const QString &title, const QString &valueText,
                        const QString &stateText, classlib::TDateTime time, bool analog, bool bad, bool repair);
