#pragma once
// The small rule editors: the condition of a state, the value of a set-typed property, a
// quality word, a rotation and a linear motion. Each exists once in the library (made on
// first use, freed when the library is finished) and serves every rule; a caller loads the
// object each time it opens the editor, in a popup under a grid cell or edit field or, for
// the condition editor, also as a modal dialog. Both ways go through TzovPopupEditHost.
//
// Every editor sets its result to 1 on OK and 2 on "Отмена"; a caller applies nothing
// unless the result is 1 and resets it when it opens the editor.

#include "designer/zovRulesLogic.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class TzovOpcLinearMotion;
class TzovOpcRotation;
class TzovOpcSetProperty;
class TzovOpcSetState;
class TfrmOpcDesign;

// The frame every shared editor is built on: its controls above, OK and "Отмена" below.
class TzovRuleEditorFrame : public QWidget {
    Q_OBJECT

public:
    explicit TzovRuleEditorFrame(const QString &aCaption, const QString &aOkCaption = QStringLiteral("OK"));

    // 0 while open, 1 after OK, 2 after "Отмена".
    int Result() const { return fResult; }
    void resetResult() { fResult = 0; }
    // Where the keyboard goes each time the editor opens: its first input that takes it.
    virtual QWidget *firstInput() const;
    // False while Enter would only write an empty value; OK still can.
    virtual bool acceptsEnter() const { return true; }
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

Q_SIGNALS:
    // The host closes with this result.
    void closeRequested(int aResult);

protected:
    // The controls go here.
    QWidget *body() const { return m_body; }
    // Writes the controls into the loaded object; runs on OK.
    virtual void applyOk() = 0;

private:
    int fResult = 0;
    QWidget *m_body;
};

// Shows a shared editor: as a frameless popup under a rectangle of a widget, or as a modal
// dialog with a frame. The editor is lent to the host for one run and taken back after it.
class TzovPopupEditHost : public QDialog {
    Q_OBJECT

public:
    // Runs the editor under aAnchorRect (aAnchor's coordinates; the whole widget when empty).
    // The editor's result: 1 OK, 2 "Отмена", 0 closed otherwise (click outside, Escape).
    static int popup(TzovRuleEditorFrame *aEditor, QWidget *aAnchor, const QRect &aAnchorRect = QRect());
    // Runs the editor as a dialog titled aCaption, centred on aCenterForm (the screen when
    // null).
    static int dialog(TzovRuleEditorFrame *aEditor, QWidget *aCenterForm, const QString &aCaption);

private:
    TzovPopupEditHost(TzovRuleEditorFrame *aEditor, QWidget *aParent, bool aPopup);
    int run();
    void keyPressEvent(QKeyEvent *event) override;

    QPointer<TzovRuleEditorFrame> m_editor;
};

class TfrmConditionState : public TzovRuleEditorFrame {
    Q_OBJECT

public:
    TfrmConditionState();
    void setSetState(TzovOpcSetState *aSetState);
    TzovOpcSetState *SetState() const { return fSetState; }
    // What the controls say now.
    zovRules::ConditionChoice choice() const;
    // The value field; the quality item ticked for a quality condition; Value/TimeStamp for
    // the remaining state.
    QWidget *firstInput() const override;
    // Enter in an empty value field adds no condition "Value =".
    bool acceptsEnter() const override;

    QRadioButton *rbValue;
    QComboBox *cbTypeValue;
    QComboBox *cbSigns;
    QLineEdit *edtValue;
    QRadioButton *rbIsCheckQuality;
    QGroupBox *rgQualityBits;
    // One per row of zovOpcStatesQuality, its state number in the property "tag".
    QList<QRadioButton *> qualityItems;

protected:
    void applyOk() override;

private:
    void radioClicked();
    TzovOpcSetState *fSetState = nullptr;
};

class TfrmEditSet : public TzovRuleEditorFrame {
    Q_OBJECT

public:
    TfrmEditSet();
    void setSetProperty(TzovOpcSetProperty *aSetProperty);
    QListWidget *cbSet;

protected:
    void applyOk() override;

private:
    TzovOpcSetProperty *fSetProperty = nullptr;
};

class TfrmBuildQuality : public TzovRuleEditorFrame {
    Q_OBJECT

public:
    TfrmBuildQuality();
    void setQuality(quint16 aQuality);
    quint16 getQuality() const { return m_quality; }
    QLabel *lblValue;
    QGroupBox *cgQualityBits;
    QList<QCheckBox *> qualityBits;

protected:
    void applyOk() override {}

private:
    void ticksChanged();
    void showQuality();
    quint16 m_quality = zovOpcQualityGoodWord;
    bool m_filling = false;

public:
    static constexpr quint16 zovOpcQualityGoodWord = 0x00C0;
};

class TfrmRotationSet : public TzovRuleEditorFrame {
    Q_OBJECT

public:
    TfrmRotationSet();
    void setRotation(TzovOpcRotation *aRotation);
    QComboBox *cbSpeed;
    QCheckBox *cbClockwise;

protected:
    void applyOk() override;

private:
    TzovOpcRotation *fRotation = nullptr;
};

class TfrmLinearMotionSet : public TzovRuleEditorFrame {
    Q_OBJECT

public:
    TfrmLinearMotionSet();
    void setLinearMotion(TzovOpcLinearMotion *aLinearMotion);
    QComboBox *cbSpeed;
    QToolButton *btnUp;
    QToolButton *btnLeft;
    QToolButton *btnRight;
    QToolButton *btnDown;

protected:
    void applyOk() override;

private:
    TzovOpcLinearMotion *fLinearMotion = nullptr;
};

namespace designer {
// The library's one instance of each editor.
TfrmConditionState *conditionStateEditor();
TfrmEditSet *editSetEditor();
TfrmBuildQuality *buildQualityEditor();
TfrmRotationSet *rotationSetEditor();
TfrmLinearMotionSet *linearMotionSetEditor();
// The binding editor that holds a rule pane (its ancestors), else the library's open one;
// null when there is none.
TfrmOpcDesign *owningDesignForm(const QWidget *aPane);

// Frees the five; the next use makes them again.
void freeSharedRuleEditors();

// The condition editor as a modal dialog, "Добавление нового условия" or "Изменение
// условия", centred on aCenterForm; true on OK (the state is then written).
bool ShowEditConditionState(TzovOpcSetState *aSetState, bool aIsNewState, QWidget *aCenterForm);
} // namespace designer
