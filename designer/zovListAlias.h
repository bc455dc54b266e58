#pragma once
// The alias list editor: a modal dialog over a working copy of the application's aliases.
// Only OK replaces the application's aliases with copies of the edited ones, sets the default
// alias name and marks the application modified.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabBar;
class QToolButton;
class QWidget;
class TzovOpcAlias;
class TzovOpcApplication;
class TzovOpcListAliases;

class TfrmListAlias : public QDialog {
    Q_OBJECT

public:
    // The dialog's modal results.
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TfrmListAlias(TzovOpcApplication *aOpcApplication, QWidget *aParent = nullptr);
    ~TfrmListAlias() override;

    TzovOpcListAliases *ListAliasesTmp() const { return fListAliasesTmp.get(); }
    // The working alias of the current tab; null without one.
    TzovOpcAlias *CurrentAlias() const;

    // The commands, as the buttons run them.
    void aAddExecute();
    void aDeleteExecute();
    // The name field lost the focus: false (with its message) when the name is refused.
    bool teNameExit();
    // OK: true when the dialog closed with OK.
    bool btnOKClick();
    // Makes a tab current as a click on it does; false when the current alias is refused.
    bool changeTab(int aIndex);

    // The controls, for the host's keyboard and for tests.
    QLineEdit *teName = nullptr;
    QComboBox *cbOpcServerName = nullptr;
    QCheckBox *cbIsRemoteServer = nullptr;
    QLineEdit *beHostName = nullptr;
    QToolButton *beHostNameButton = nullptr;
    QCheckBox *cbUseBridge = nullptr;
    QSpinBox *seBridgePort = nullptr;
    QLabel *lBridgePort = nullptr;
    QComboBox *cbSeparator = nullptr;
    QCheckBox *cbIsAllowWrite = nullptr;
    QCheckBox *cbIsAutoConnect = nullptr;
    QComboBox *cbDefaultOpcAlias = nullptr;
    QTabBar *tcListAlias = nullptr;
    QWidget *tabPage = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void InitTab(TzovOpcAlias *aAlias);
    bool CheckData();
    void SaveCurAlias();
    void remoteServerChanged();
    void useBridgeChanged();
    void updateDefaultItems();
    void addTab(TzovOpcAlias *aAlias);
    bool checkName(const QString &aName);
    void error(const QString &aText, QWidget *aFocus);

    TzovOpcApplication *fOpcApplication;
    std::unique_ptr<TzovOpcListAliases> fListAliasesTmp;
    QList<TzovOpcAlias *> m_tabAliases; // the alias of every tab, in tab order
    int m_curTab = -1;
    bool m_inTabChange = false;
};

namespace designer {
// Runs the dialog modally: 1 after OK, 2 after Cancel or closing the window.
// Kept above aOwner's window (designer::dialogOwner), which has the keyboard again after.
int ShowListAlias(TzovOpcApplication *aOpcApplication, QWidget *aOwner = nullptr);
} // namespace designer
