#pragma once
// The editor's small modal dialogs: the new name of a component or window ("Новое имя")
// and the run key of a test run ("Параметры запуска").

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class TFormConfig;

class TFormRename : public QDialog {
    Q_OBJECT
public:
    explicit TFormRename(TFormConfig *owner);

    QPointer<QObject> TargetComponent;
    QLabel *LabelPrompt;
    QLineEdit *EditNewName;
    QPushButton *ButtonOK;
    QPushButton *ButtonCancel;

    // The prompt above the edit; the dialog widens to show all of it.
    void setPrompt(const QString &text);

    // Validates the edit text; closes with OK when the name is acceptable, otherwise says
    // why, restores the old name and stays open. Returns whether it closed.
    bool ButtonOKClick();

private:
    TFormConfig *m_config;
};

class TFormOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormOptions(QWidget *owner);
    QLabel *Label1;
    QLineEdit *EditCmdLine;
    QPushButton *ButtonOK;
    QPushButton *ButtonCancel;
};

// A valid component name: a letter or "_" first, then letters, digits and "_" (ASCII, as
// the class library's identifiers).
bool IsValidIdent(const QString &name);
// The longest window name: a window's file in the Static folder bears its name, and file
// systems take names of at most 255 bytes.
inline constexpr int MaxWindowNameLength = 255;
