#pragma once
// TfrmAlarms: the alarm journal over one alarm branch B. Every child c of B"\List" is one
// alarm; its value item (state, quality with bit 0x100 = not acknowledged, time) and its
// state text B"\List\"c"\Сигнал" are subscribed, the alarm is classified (colour and table)
// and shown in "Активные тревоги" or "Неактивные тревоги". Rows carry the alarm's item as
// their key, so every command acts on the alarm the operator sees whatever the sorting,
// filtering or tree mode; refreshes are queued and coalesced.

#include "TableData.h"
#include "TzovTableView.h"

#include "platform/classlib/Color.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class TzovOpcItemTag;
class TzovOpcServer;
class TExprDisplay;
namespace model {
struct stSignal;
}

// Where an alarm goes and how it is painted.
struct AlarmClassification {
    int table = -1; // 0, 1, or -1 (in no table)
    TColor colour = 0;
    bool operator==(const AlarmClassification &) const = default;
};
// Classification of a value and quality word under the two view choices.
AlarmClassification ClassifyAlarm(const classlib::Variant &value, quint16 quality, bool singleTable, bool hideNorm);

// The parts of an alarm description "[substation\]connection\group\signal\class\".
struct AlarmDescriptionParts {
    QString substation, connection, group, signal, alarmClass;
};
// Splits at "\" (a part in double quotes runs to its closing quote); too few parts, or a
// count other than 6 on a type-1 server, give "<ERR>" in connection, group and signal.
AlarmDescriptionParts SplitAlarmDescription(const QString &description, bool serverTypeOne);

// The expression display's mode for a generalised signal's formula type: 4 gives 3, 9 and
// 13 give 4, 30 gives 2, any other 1.
int CompositionDisplayMode(int formulaType);

struct AlarmRecord {
    std::unique_ptr<TzovOpcItemTag> valueTag;
    std::unique_ptr<TzovOpcItemTag> textTag;
    classlib::Variant value;
    quint16 quality = 0;
    classlib::TDateTime time = 0;
    AlarmDescriptionParts parts;
    QString name;
    bool shown = false;
    bool valueReceived = false;
    bool textReceived = false;
    QString description;
    QString stateText;
    int table = -1;
    // Per table: the row's texts have widened its columns, with this state text.
    bool fitted[2] = {false, false};
    QString fittedState[2];
};

class TfrmAlarms : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool UpdateOPCName READ updateOPCName WRITE setUpdateOPCName)
public:
    TfrmAlarms(QWidget *owner, bool showComposition);
    ~TfrmAlarms() override;

    // Writing true binds the window to the OPC name the OPC core holds for it.
    bool updateOPCName() const { return false; }
    void setUpdateOPCName(bool value);
    // Binds the window to branch (nothing when it already shows it).
    void bindTo(const QString &branch);
    QString branch() const { return m_branch; }

    // Handlers.
    void FormShow();
    // The window's and the upper table's resizing: the active alarms keep at least their
    // caption and 80 pixels, the lower table gives way.
    void FormResize();
    void PanelKvitResize();
    // Leaving tree mode opens each row's own children again.
    void AfterTreeModeChanged(TzovTableView *sender, bool changeToTree);
    void CheckBoxSingleTableClick();
    void CheckBoxHideNormClick();
    void ButtonKvitAllClick();
    void ButtonKvitPageClick();
    void ButtonPrintClick();
    void TableViewOnItemClick(TzovTableView *sender, iRecordBase *row);
    void zovTableViewAlarmsItemSelect(TzovTableView *sender, iRecordBase *row);
    void zovTableViewNANotKvitedItemDoubleClick(TzovTableView *sender, iRecordBase *row, bool &processClick);
    // A context-menu entry for the alarms the menu was opened on (the table's menuSubject):
    // an alarm that has left the journal by the choice or the answer gets nothing, and the
    // operator is told.
    void menuCommand(TzovTableView *sender, const TzovTableView::MenuSubject &subject, int menuId);
    // Notes what the rows of a context menu show as it opens: its commands act on an alarm
    // only while that occurrence is still the one shown.
    void menuOpening(const TzovTableView::MenuSubject &subject);

    // One occurrence of an alarm: what a question or a menu showed of it.
    struct Occurrence {
        classlib::Variant value;
        quint16 quality = 0;
        classlib::TDateTime time = 0;
        bool operator==(const Occurrence &o) const
        {
            return value == o.value && quality == o.quality && time == o.time;
        }
    };

    // The record a row shows, by the key stored in the row; null for a group row or a row
    // whose alarm is gone.
    const AlarmRecord *recordOf(const iRecordBase *row) const;
    // "[substation\][connection\][group\]signal" of a row.
    QString displayText(const iRecordBase *row) const;
    const std::vector<std::unique_ptr<AlarmRecord>> &records() const { return m_records; }
    TzovTableView *table(int n) const { return n == 0 ? zovTableViewAlarms : zovTableViewNANotKvited; }
    bool refreshPending() const { return m_pending; }
    int refreshCount() const { return m_refreshCount; }
    // Runs the refresh now (what the queued call runs).
    void refresh();
    // The generalised signal's formula, read from the server, in the expression display;
    // with select, the signal's row becomes current. Nothing outside the generalised-signals
    // journal or without a signal.
    void compositionRoute(const model::stSignal *signal, bool select);
    // The full name of the signal whose formula is shown.
    QString compositionName() const { return m_compositionName; }
    bool showsComposition() const { return m_composition; }

    QWidget *Panel1 = nullptr;
    QCheckBox *CheckBoxSingleTable = nullptr;
    QCheckBox *CheckBoxHideNorm = nullptr;
    QPushButton *ButtonKvitAll = nullptr;
    QPushButton *ButtonKvitPage = nullptr;
    QPushButton *ButtonPrint = nullptr;
    QLabel *Panel3 = nullptr;
    QLabel *PanelNANotKvited = nullptr;
    QSplitter *TabelPanel = nullptr;
    QWidget *PanelKvit = nullptr;
    QWidget *PanelNotKvit = nullptr;
    QWidget *panelInfo = nullptr;
    QSplitter *cxSplitter1 = nullptr;
    TExprDisplay *ExprDisplay1 = nullptr;
    TzovTableView *zovTableViewAlarms = nullptr;
    TzovTableView *zovTableViewNANotKvited = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpTable(TzovTableView *table);
    void fitTimeColumn(TzovTableView *table);
    void build();
    void clear();
    void itemChange(TzovOpcItemTag *tag, const classlib::Variant &value, quint16 quality, classlib::TDateTime time);
    void postRefresh();
    void markDirty(int table);
    // Writes value with quality 192 to each alarm; stops at the first failure when asked.
    void writeAlarms(const QStringList &names, const classlib::Variant &value, bool stopAtFailure);
    QString itemOf(const QString &name) const;
    void loadSaveSettings(bool load);
    void selectCompositionRow();
    // Entry 38 for an alarm: the signal's information window, or the box about the bad row.
    void showSignalInfo(const AlarmRecord *record);
    // The record of a row key (the alarm's item), or null.
    const AlarmRecord *recordByKey(const QString &key) const;
    // The record of a key while the alarm is in a table, or null.
    const AlarmRecord *inJournal(const QString &key) const;
    // "[substation\][connection\][group\]signal" of an alarm, as displayText of its row.
    QString alarmText(const AlarmRecord &record) const;
    QString goneText(const QString &key) const;
    // Why the journal has no connection to its alarms (the alias's own words), or empty.
    QString connectionLost() const;
    void tellGone(const QString &action, const QStringList &alarms);

    bool m_composition;
    QString m_branch;
    QString m_compositionName;
    bool m_selecting = false;
    std::unique_ptr<TzovOpcItemTag> m_listTag;
    std::vector<std::unique_ptr<AlarmRecord>> m_records;
    QHash<QString, int> m_byName;
    QHash<const TzovOpcItemTag *, int> m_byTag;
    // Item to "[substation\][connection\][group\]signal" of the alarms shown when the
    // records were last cleared.
    QHash<QString, QString> m_goneTexts;
    int m_completeCount = 0;
    bool m_dirty[2] = {false, false};
    bool m_pending = false;
    bool m_allReceived = false;
    bool m_built = false;
    // Set by the double click's question, cleared by every refresh: Yes acknowledges only
    // while it is still set.
    bool m_ackValid = false;
    // The occurrences the last context menu was opened on, by key.
    QHash<QString, Occurrence> m_menuShown;
    bool m_serverTypeOne = false;
    bool m_destroying = false;
    bool m_layingOut = false;
    int m_refreshCount = 0;
};

// The generalised-signals journal, made on first call with owner (not shown); later calls
// return it whatever the owner.
TfrmAlarms *ShowGeneralizedSignals(QWidget *owner);
