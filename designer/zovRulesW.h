#pragma once
// The write-rule editor: the pane of the binding editor that shows and edits one write rule in
// place (event, source and receiver). Every change is written into the rule at once and
// reported through the modified callback; an inherited (read-only) rule is fully locked.

#include "opccore/model/zovOpcTypes.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class TzovOpcApplication;
class TzovOpcVclWidget;
class TzovOpcWriteRule;
class IzovOpcUserFuncProvider;

class TfrmRulesW : public QWidget {
    Q_OBJECT

public:
    explicit TfrmRulesW(QWidget *aOwner = nullptr);
    ~TfrmRulesW() override;

    void setOpcApplication(TzovOpcApplication *aOpcApplication) { fOpcApplication = aOpcApplication; }
    TzovOpcApplication *OpcApplication() const { return fOpcApplication; }
    void setOnEditChanged(TzovOpcEditChangedNotify aNotify) { fOnEditChanged = std::move(aNotify); }
    void setOnModified(TzovOpcModifiedNotify aNotify) { fOnModified = std::move(aNotify); }

    // Shows aWriteRule; a null rule hides the editor.
    void SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcWriteRule *aWriteRule,
                    IzovOpcUserFuncProvider *aIUserFuncProvider);
    TzovOpcWriteRule *CurRule() const { return fCurRule; }
    void ApplicationOnIdle(bool &aDone);
    void Modified();

    // Fills the controls from the current rule.
    void ShowCurRule();
    // The text of the source quality field.
    static QString getQualityDescription(quint16 aQuality);
    // The quality popup for the source quality field; on OK the rule takes the word.
    void EditQuality();

    QComboBox *cbUserAction = nullptr;
    QRadioButton *rbSourceOpcName = nullptr;
    QGroupBox *gbSourceOpcName = nullptr;
    QCheckBox *cbIsTagsAsString = nullptr;
    QCheckBox *cbUserFunc = nullptr;
    QCheckBox *cbIsSourceConst = nullptr;
    QLineEdit *beSourceValue = nullptr;
    QToolButton *btnSourceBrowse = nullptr; // button 0
    QToolButton *btnSourceArgs = nullptr;   // button 1
    QCheckBox *cbIsWriteQuality = nullptr;
    QLineEdit *beSourceQuality = nullptr;
    QToolButton *btnSourceQuality = nullptr;
    QRadioButton *rbSourcePropComp = nullptr;
    QLineEdit *beSourcePropsComp = nullptr;
    QToolButton *btnSourceProps = nullptr;
    QRadioButton *rbReceiveOpcName = nullptr;
    QLineEdit *beReceiveValue = nullptr;
    QToolButton *btnReceiveBrowse = nullptr;
    QRadioButton *rbReceivePropComp = nullptr;
    QLineEdit *beReceivePropsComp = nullptr;
    QToolButton *btnReceiveProps = nullptr;
    QCheckBox *cbIsSetOpcName = nullptr;

protected:
    void EditChanged();

private:
    bool isReadOnly() const;
    bool active() const;
    void sourceKindClicked();
    void receiveKindClicked();
    void adjustSourceControls();
    void adjustReceiveControls();
    void userFuncChanged();
    void browseInto(QLineEdit *aField);
    void pickPropertiesInto(QLineEdit *aField);
    void editArgs();
    QStringList *filterForms();
    QObject *designedWindow() const;

    bool fIsInitialization = false;
    QStringList m_filterForms;

    TzovOpcApplication *fOpcApplication = nullptr;
    TzovOpcVclWidget *fOpcVclWidget = nullptr;
    TzovOpcWriteRule *fCurRule = nullptr;
    IzovOpcUserFuncProvider *fIUserFuncProvider = nullptr;
    TzovOpcEditChangedNotify fOnEditChanged;
    TzovOpcModifiedNotify fOnModified;
};
