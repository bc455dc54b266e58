#pragma once
// The feeder rename dialog and the rename journal window, opened from the connections list.
// The dialog writes a new feeder name to "Присоединения\<n>" of the default alias and, while
// the server answers 55 (its remote side cannot be reached), writes again up to five times,
// 300 ms apart, without blocking the GUI thread. Every write of one save goes to the item and
// carries the text that were there when "Сохранить" was pressed; closing the dialog or giving
// it another item ends the save. The journal shows the up to 50 entries that
// the server publishes as texts, each parsed by ParseFeederLog.

#include "TableData.h"

#include "platform/classlib/DateTime.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TzovOpcItemTag;
class TzovOpcListVQTag;
class TzovOpcServer;
class TImageList;
class TzovTableView;

// Runs fn after ms milliseconds on the GUI thread; QTimer::singleShot unless a test sets
// another.
using DeferredCall = std::function<void(int ms, std::function<void()> fn)>;

// The rows of the connections list and the rename journal: white text in the plain font.
class WhiteTextRecord : public VRecord {
public:
    DVariant textColor(int column) const override;
    DVariant font(int column) const override;
};

// One row of the rename journal.
class stFeederLog : public WhiteTextRecord {
public:
    explicit stFeederLog(int number = 0) : Number(number) {}
    // Date 0, ID -1, empty texts; Number kept.
    void reset();

    DVariant value(int column, int role) const override;
    DVariant alignment(int column) const override;

    qint32 Number = 0;
    classlib::TDateTime DateTime = 0;
    QString OldName;
    QString NewName;
    qint32 ID = -1;
    QString Substation;
    QString Connection;
    QString Dispatcher;
};

// Fills row from one journal text: lines "Д: date", "С: old name", "Н: new name",
// "П: substation", "I: [id] connection". False for an empty text (row untouched). A date
// that is not one of the fixed Russian forms (dd.MM.yyyy or dd.MM.yy, optionally followed by
// hh:mm or hh:mm:ss) leaves the date 0.
bool ParseFeederLog(stFeederLog &row, const QString &text);

// The longest feeder name the dialog writes; a longer one is refused with a message.
constexpr qsizetype FeederNameMaxLength = 100;

// The written result that asks for another try.
constexpr qint32 FeederRemoteUnreachable = 55;

// The feeder name field. The project's bindings set its text through the property, as the
// server's value comes; a hold, when set and answering true, keeps that value out of the
// field (the operator's typing stays). Text set from code goes in as usual.
class FeederNameEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setBoundText USER true)
public:
    using QLineEdit::QLineEdit;
    void setBoundText(const QString &text);
    std::function<bool(const QString &text)> hold;
};

class T_FeederRename : public QDialog {
    Q_OBJECT
    // The project's bindings of this class fill the labels and the edit field.
    Q_CLASSINFO("BoundForm", "true")
public:
    explicit T_FeederRename(QWidget *owner = nullptr);

    // The connection item the dialog writes ("Присоединения\" + number). Another item ends
    // a save that is still retrying.
    void setOpcName(const QString &opcName);
    QString opcName() const { return m_opcName; }
    void setDeferredCall(DeferredCall call) { m_defer = std::move(call); }
    // The logon offered when a write is refused because nobody is logged on; true when
    // someone is logged on after it (EnsureUserLoggedOn unless a test sets another).
    void setLogon(std::function<bool()> logon) { m_logon = std::move(logon); }

    // Save (also Enter): starts the write chain with the typed name, trimmed; an empty name or
    // one longer than FeederNameMaxLength is refused with a message.
    void btn_onClick();
    // Closing: a typed name that was not saved is dropped only when the operator says so.
    void reject() override;
    // A write chain is running (Save is disabled meanwhile).
    bool saving() const { return m_saving; }
    // Closing, by any means, ends the write chain.
    void done(int result) override;

    QLabel *Image1 = nullptr;
    QLabel *lbl_object = nullptr;
    QLabel *lbl_Connection = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edit_Feeder = nullptr;
    QPushButton *btn_on = nullptr;
    QPushButton *btn_cancel = nullptr;
    TImageList *images = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What one save writes, fixed when it starts.
    struct Save {
        QString target;
        QString text;
    };
    void start(const Save &save);
    void attempt(const Save &save, int number, quint64 chain);
    void finish();
    // Ends a running save: its deferred writes and question do nothing.
    void endSave();

    QString m_opcName;
    DeferredCall m_defer;
    std::function<bool()> m_logon;
    bool m_saving = false;
    // The operator typed since the dialog was shown or last saved.
    bool m_edited = false;
    // The server's name as the bindings last gave it, in the field or, while the operator's
    // typing is kept, behind it: a name typed and dropped gives way to it.
    QString m_boundText;
    // The operator has pressed a key or the mouse in the field since the dialog was shown:
    // until then the whole name stays selected, whenever the bindings fill it.
    bool m_touched = false;
    // Counts the saves started and ended: a deferred write of an earlier chain finds it moved on.
    quint64 m_chain = 0;
};

class TfrmFeedersJournal : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFeedersJournal(QWidget *owner = nullptr);
    ~TfrmFeedersJournal() override;

    // Reads the 50 entries and shows those that parse; a failed read keeps what is shown.
    void refresh();
    void btnExportClick();
    TzovTableView *table() const { return zovTableView1; }
    const std::vector<std::unique_ptr<stFeederLog>> &rows() const { return m_rows; }

    QPushButton *btnExport = nullptr;
    QPushButton *Button3 = nullptr;
    TzovTableView *zovTableView1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void subscribeTrigger();

    std::unique_ptr<TzovOpcListVQTag> m_readList;
    std::vector<std::unique_ptr<stFeederLog>> m_rows;
    std::unique_ptr<TzovOpcItemTag> m_trigger;
    std::unique_ptr<DVclDataSource> m_source;
};

// The default alias, or null.
TzovOpcServer *journalsDefaultAlias();
