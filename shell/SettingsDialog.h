#pragma once
// TDlgSettings: the editor's dialog over the project's settings object, with the common page
// and the folder-synchronisation page. It reads and writes the object only; "Settings.xml"
// is read by LoadSettings and written with the project.

#include <QDialog>
#include <QFrame>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TSettingsControl;

class TCommonSettingsCanvas : public QFrame {
    Q_OBJECT
public:
    // Combo indexes of the two work modes.
    static constexpr int WorkModeDistance = 0;
    static constexpr int WorkModeLocal = 1;

    explicit TCommonSettingsCanvas(QWidget *owner = nullptr);
    void showFrom(const TSettingsControl &settings);
    void applyTo(TSettingsControl &settings) const;
    void reset(const TSettingsControl &settings);
    void m_ChBoxUseOpcServerClick();

    QGroupBox *gbCommon;
    QCheckBox *m_ChBoxRunExternApps;
    QCheckBox *m_ChBoxCompatibility;
    QGroupBox *m_GroupWorkModeTag;
    QComboBox *m_CmbBoxSetWorkMode;
    QGroupBox *m_GroupOPCServer;
    QCheckBox *m_ChBoxUseOpcServer;
    QLineEdit *m_EditOPCServerName;
    QGroupBox *m_gbSVG;
    QCheckBox *m_chboxSvgBlur;
    QCheckBox *m_chboxSvgFontAntialias;
    QGroupBox *m_MainWindow;
    QCheckBox *m_ChBoxPanelVisible;
    QCheckBox *m_ChBoxDisableClose;
    QCheckBox *m_ChBoxDisableMinimize;
    QCheckBox *m_ChBoxDisableMaximize;
};

class TSyncSettingsCanvas : public QFrame {
    Q_OBJECT
public:
    explicit TSyncSettingsCanvas(QWidget *owner = nullptr);
    void showFrom(const TSettingsControl &settings);
    void applyTo(TSettingsControl &settings) const;
    void reset(const TSettingsControl &settings);
    // The enabling rule of the two path edits and their "..." buttons.
    void updatePathControls();
    // Whether the background frame is drawn in black (synchronisation on) or silver.
    bool backgroundActive() const { return m_backgroundActive; }
    void m_BtnLocalDirClick();
    void m_BtnRemoteDirClick();

    QTabWidget *m_Tabs;
    QWidget *m_TabSyncDirectories;
    QCheckBox *m_ChBoxDirsSync;
    QFrame *m_ShapeBackground;
    QGroupBox *m_GroupLocalDir;
    QRadioButton *m_RdBtnUseProjectDir;
    QRadioButton *m_RdBtnSetLocalPath;
    QLineEdit *m_EditLocalDir;
    QPushButton *m_BtnLocalDir;
    QGroupBox *m_GroupRemoteDir;
    QRadioButton *m_RdBtnTakePathFromModel;
    QRadioButton *m_RdBtnSetRemotePath;
    QLineEdit *m_EditRemoteDir;
    QPushButton *m_BtnRemoteDir;
    QLabel *m_LabelSyncPeriod;
    QTimeEdit *m_SyncPeriodPicker;
    QCheckBox *m_ChBoxSyncSubfolders;
    QLabel *m_LblMask;
    QLineEdit *m_EditMask;

private:
    void setSyncControlsEnabled(bool enabled);
    void setBackground(bool active);
    bool m_backgroundActive = false;
};

class TDlgSettings : public QDialog {
    Q_OBJECT
public:
    // Uses the process's settings object unless given another (tests).
    explicit TDlgSettings(QWidget *owner = nullptr, TSettingsControl *settings = nullptr);

    // Reads "Settings.xml" into the object, then both pages show it.
    void LoadSettings(const QString &path);
    // Both pages back to the object's values after their own reset (a project was closed).
    void ResetPages();

    void m_BtnApplySettingsClick();
    void m_BtnCancelClick();
    void done(int result) override;
    // The page choice by the tree item's text.
    void choosePage(QTreeWidgetItem *item);

    QTreeWidget *m_ChooseSettings;
    QFrame *m_PanelCurrentSettings;
    QFrame *m_PanelBottom;
    QPushButton *m_BtnApplySettings;
    QPushButton *m_BtnCancel;
    TCommonSettingsCanvas *commonPage() const { return m_common; }
    TSyncSettingsCanvas *syncPage() const { return m_sync; }
    QWidget *currentPage() const { return m_current; }

private:
    TCommonSettingsCanvas *m_common;
    TSyncSettingsCanvas *m_sync;
    QPointer<QWidget> m_current;
    TSettingsControl *m_settings;
};
