#pragma once
// TfrmFeeders: "Список Присоединений", the connections of the substation as the default
// alias publishes them under "Присоединения": one row per numbered sub-item, with its
// substation, connection, voltage class (read once per showing) and feeder name (live). Rows
// are rebuilt on every showing and dropped, with their subscriptions, on every closing.

#include "FeederRename.h"
#include "TableData.h"

#include "platform/classlib/Variant.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>

class QPushButton;
class TzovOpcItemTag;
class TzovOpcListVQTag;
class TzovTableView;

class TConnData : public WhiteTextRecord {
public:
    DVariant value(int column, int role) const override;
    DVariant alignment(int column) const override;

    qint32 ID = 0;
    QString Substation;
    QString Connection;
    QString Feeder;
    QString Voltage;
    // The sub-item's own name ("7", or "07" for the same ID): the connection's items are
    // under it.
    QString ItemName;
};

class TfrmFeeders : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFeeders(QWidget *owner = nullptr);
    ~TfrmFeeders() override;

    // Browse, batch read, subscribe (also run when the window is shown).
    void FormShow();
    // Frees the rows and their subscriptions (also run when the window is closed).
    void FormClose();
    // The 1000 ms tick: repaints once when feeders changed.
    void timerTick();

    void zovTableView1CustomMenuItemClick(iRecordBase *row, int menuId);
    void zovTableView1ItemDoubleClick(iRecordBase *row, bool &processClick);
    void btnFeederRenameClick();
    void Button1Click();

    TzovTableView *table() const { return zovTableView1; }
    int rowCount() const { return int(m_rows.size()); }
    bool dirty() const { return m_dirty; }
    // The rename dialog and journal, once made.
    T_FeederRename *renameDialog() const { return m_rename; }
    // Shows a dialog modally; tests replace it.
    std::function<void(QDialog *)> runModal = [](QDialog *d) { d->exec(); };

    QPushButton *btnFeederRename = nullptr;
    QPushButton *Button1 = nullptr;
    TzovTableView *zovTableView1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void feederChanged(TzovOpcItemTag *tag, const classlib::Variant &value, quint16 quality);
    void rename(iRecordBase *row);

    std::unique_ptr<TzovOpcListVQTag> m_readList;
    std::unique_ptr<DVclDataSource> m_source;
    // Row by its feeder subscription; both freed together.
    std::map<TzovOpcItemTag *, std::pair<std::unique_ptr<TzovOpcItemTag>, std::unique_ptr<TConnData>>> m_rows;
    std::vector<TConnData *> m_order;
    bool m_dirty = false;
    int m_timerId = 0;
    QPointer<T_FeederRename> m_rename;
    QPointer<TfrmFeedersJournal> m_journal;
};

// The one connections list, made on first call with owner.
TfrmFeeders *GetFeedersForm(QWidget *owner);
