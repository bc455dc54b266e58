/*
 * Builds and drives the pane that edits one write rule: the event, the source (an OPC item with
 * its flags, value and quality, or a component property) and the receiver (an OPC item or a
 * component property). The constructor lays out the controls and wires each one to a handler that
 * writes straight into fCurRule and then calls Modified, with EditChanged also raised for receiver
 * and kind changes. SetCurRule stores the rule and its context, and ShowCurRule fills the controls
 * under fIsInitialization so that the handlers ignore the signals this raises. active() is the
 * gate every writer checks, and the two adjust methods derive enabled, visible and read-only
 * states from the radios, the user function and the read-only flag. Dialog handlers remember the
 * rule before opening and drop the result if another rule is shown afterwards.
 */
#include "designer/zovRulesW.h"

#include "designer/zovArgUserFunc.h"
#include "designer/zovBrowse.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovRuleEditors.h"
#include "designer/zovRulesLogic.h"
#include "designer/zovSelectProperty.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates a tool button owned by aParent, appends it to aRow and returns it so the caller can keep
// it in a field.
QToolButton *fieldButton(QWidget *aParent, QHBoxLayout *aRow, const QString &aText, const QString &aHint)
{
    auto *button = new QToolButton(aParent);
    button->setText(aText);
    button->setToolTip(aHint);
    aRow->addWidget(button);
    return button;
}

} // namespace

TfrmRulesW::TfrmRulesW(QWidget *aOwner) : QWidget(aOwner)
{
    auto *layout = new QVBoxLayout(this);
    auto *eventRow = new QHBoxLayout;
    auto *eventLabel = new QLabel(QStringLiteral("Cобытие:"), this);
    QFont bold = eventLabel->font();
    bold.setBold(true);
    eventLabel->setFont(bold);
    eventRow->addWidget(eventLabel);
    cbUserAction = new QComboBox(this);
    // The combo holds one row per entry of zovOpcEvents in that order; the change handler maps a
    // row back through its caption, not its index.
    for (const TzovOpcEvent &event : zovOpcEvents)
        cbUserAction->addItem(event.Caption.toString());
    eventRow->addWidget(cbUserAction, 1);
    layout->addLayout(eventRow);

    auto *groups = new QHBoxLayout;
    // The source.
    auto *source = new QGroupBox(QStringLiteral("Элемент - источник"), this);
    auto *sourceLayout = new QVBoxLayout(source);
    rbSourceOpcName = new QRadioButton(QStringLiteral("OPC элемент"), source);
    sourceLayout->addWidget(rbSourceOpcName);
    gbSourceOpcName = new QGroupBox(source);
    auto *inner = new QVBoxLayout(gbSourceOpcName);
    cbIsTagsAsString = new QCheckBox(QStringLiteral("Как строка"), gbSourceOpcName);
    cbUserFunc = new QCheckBox(QStringLiteral("Пользовательская функция"), gbSourceOpcName);
    cbIsSourceConst = new QCheckBox(QStringLiteral("Константа"), gbSourceOpcName);
    inner->addWidget(cbIsTagsAsString);
    inner->addWidget(cbUserFunc);
    inner->addWidget(cbIsSourceConst);
    inner->addWidget(new QLabel(QStringLiteral("Значение:"), gbSourceOpcName));
    auto *valueRow = new QHBoxLayout;
    beSourceValue = new QLineEdit(gbSourceOpcName);
    valueRow->addWidget(beSourceValue, 1);
    btnSourceBrowse =
        fieldButton(gbSourceOpcName, valueRow, QStringLiteral("…"), QStringLiteral("Выбрать OPC имя элемента"));
    btnSourceArgs = fieldButton(gbSourceOpcName, valueRow, QStringLiteral("f(x)"),
                                QStringLiteral("Аргументы пользовательской функции"));
    // The arguments button starts hidden; adjustSourceControls shows it in place of the browse
    // button when the rule has a user function.
    btnSourceArgs->hide();
    inner->addLayout(valueRow);
    auto *qualityRow = new QHBoxLayout;
    cbIsWriteQuality = new QCheckBox(QStringLiteral("Качество:"), gbSourceOpcName);
    qualityRow->addWidget(cbIsWriteQuality);
    beSourceQuality = new QLineEdit(gbSourceOpcName);
    // The quality word is changed only through the popup behind btnSourceQuality; this field shows
    // the text from getQualityDescription.
    beSourceQuality->setReadOnly(true);
    qualityRow->addWidget(beSourceQuality, 1);
    btnSourceQuality =
        fieldButton(gbSourceOpcName, qualityRow, QStringLiteral("▾"), QStringLiteral("Формирование качества"));
    inner->addLayout(qualityRow);
    sourceLayout->addWidget(gbSourceOpcName);
    rbSourcePropComp = new QRadioButton(QStringLiteral("Свойство компонента:"), source);
    sourceLayout->addWidget(rbSourcePropComp);
    auto *sourcePropRow = new QHBoxLayout;
    beSourcePropsComp = new QLineEdit(source);
    sourcePropRow->addWidget(beSourcePropsComp, 1);
    btnSourceProps = fieldButton(source, sourcePropRow, QStringLiteral("…"), QStringLiteral("Выбрать свойство"));
    sourceLayout->addLayout(sourcePropRow);
    sourceLayout->addStretch(1);
    groups->addWidget(source, 1);

    auto *arrow = new QLabel(QStringLiteral("➜"), this);
    arrow->setAlignment(Qt::AlignCenter);
    groups->addWidget(arrow);

    // The receiver.
    auto *receive = new QGroupBox(QStringLiteral("Элемент - приёмник"), this);
    auto *receiveLayout = new QVBoxLayout(receive);
    rbReceiveOpcName = new QRadioButton(QStringLiteral("OPC элемент:"), receive);
    receiveLayout->addWidget(rbReceiveOpcName);
    auto *receiveRow = new QHBoxLayout;
    beReceiveValue = new QLineEdit(receive);
    receiveRow->addWidget(beReceiveValue, 1);
    btnReceiveBrowse =
        fieldButton(receive, receiveRow, QStringLiteral("…"), QStringLiteral("Выбрать OPC имя элемента"));
    receiveLayout->addLayout(receiveRow);
    rbReceivePropComp = new QRadioButton(QStringLiteral("Свойство компонента:"), receive);
    receiveLayout->addWidget(rbReceivePropComp);
    auto *receivePropRow = new QHBoxLayout;
    beReceivePropsComp = new QLineEdit(receive);
    receivePropRow->addWidget(beReceivePropsComp, 1);
    btnReceiveProps = fieldButton(receive, receivePropRow, QStringLiteral("…"), QStringLiteral("Выбрать свойство"));
    receiveLayout->addLayout(receivePropRow);
    cbIsSetOpcName = new QCheckBox(QStringLiteral("Установить OPC имя как у источника"), receive);
    receiveLayout->addWidget(cbIsSetOpcName);
    receiveLayout->addStretch(1);
    groups->addWidget(receive, 1);
    layout->addLayout(groups, 1);

    // The property rows start disabled; once a rule is shown, the adjust methods set them from the
    // radios.
    beSourcePropsComp->setEnabled(false);
    btnSourceProps->setEnabled(false);
    beReceivePropsComp->setEnabled(false);
    btnReceiveProps->setEnabled(false);
    cbIsSetOpcName->setEnabled(false);

    connect(cbUserAction, &QComboBox::currentIndexChanged, this, [this] {
        if (!active())
            return;
        // The event is looked up by the caption the combo shows.
        fCurRule->setOpcEvent(GetOpcEventOverCaption(cbUserAction->currentText()));
        Modified();
    });
    connect(rbSourceOpcName, &QRadioButton::clicked, this, &TfrmRulesW::sourceKindClicked);
    connect(rbSourcePropComp, &QRadioButton::clicked, this, &TfrmRulesW::sourceKindClicked);
    connect(rbReceiveOpcName, &QRadioButton::clicked, this, &TfrmRulesW::receiveKindClicked);
    connect(rbReceivePropComp, &QRadioButton::clicked, this, &TfrmRulesW::receiveKindClicked);
    connect(beSourceValue, &QLineEdit::textChanged, this, [this] {
        // While a user function is set, the field shows the function caption rather than a source
        // value, so edits to it are not written back.
        if (!active() || fCurRule->UserFunc())
            return;
        fCurRule->setSourceValue(beSourceValue->text());
        Modified();
    });
    connect(beSourcePropsComp, &QLineEdit::textChanged, this, [this] {
        if (!active())
            return;
        fCurRule->setSourceValue(beSourcePropsComp->text());
        Modified();
    });
    // One handler serves both receiver fields: whichever field changes becomes the receive value,
    // and both callbacks are raised.
    const auto receiveEdited = [this](QLineEdit *aField) {
        if (!active())
            return;
        fCurRule->setReceiveValue(aField->text());
        EditChanged();
        Modified();
    };
    connect(beReceiveValue, &QLineEdit::textChanged, this, [=] { receiveEdited(beReceiveValue); });
    connect(beReceivePropsComp, &QLineEdit::textChanged, this, [=] { receiveEdited(beReceivePropsComp); });
    connect(cbIsTagsAsString, &QCheckBox::toggled, this, [this](bool aOn) {
        if (!active())
            return;
        fCurRule->setIsSourceAsString(aOn);
        Modified();
    });
    connect(cbIsSourceConst, &QCheckBox::toggled, this, [this](bool aOn) {
        if (!active())
            return;
        fCurRule->setIsSourceConst(aOn);
        adjustSourceControls();
        Modified();
    });
    connect(cbIsSetOpcName, &QCheckBox::toggled, this, [this](bool aOn) {
        if (!active())
            return;
        fCurRule->setIsSetOpcName(aOn);
        Modified();
    });
    connect(cbIsWriteQuality, &QCheckBox::toggled, this, [this](bool aOn) {
        if (!active())
            return;
        fCurRule->setIsWriteQuality(aOn);
        // The field switches between the described word and the not-used text; the word itself is
        // set only through EditQuality.
        beSourceQuality->setText(aOn ? getQualityDescription(fCurRule->SourceQuality()) : zovRules::QualityNotUsed);
        adjustSourceControls();
        Modified();
    });
    connect(cbUserFunc, &QCheckBox::toggled, this, &TfrmRulesW::userFuncChanged);
    connect(btnSourceQuality, &QToolButton::clicked, this, &TfrmRulesW::EditQuality);
    connect(btnSourceBrowse, &QToolButton::clicked, this, [this] { browseInto(beSourceValue); });
    connect(btnReceiveBrowse, &QToolButton::clicked, this, [this] { browseInto(beReceiveValue); });
    connect(btnSourceProps, &QToolButton::clicked, this, [this] { pickPropertiesInto(beSourcePropsComp); });
    connect(btnReceiveProps, &QToolButton::clicked, this, [this] { pickPropertiesInto(beReceivePropsComp); });
    connect(btnSourceArgs, &QToolButton::clicked, this, &TfrmRulesW::editArgs);
    // The pane stays hidden until SetCurRule is given a rule.
    hide();
}

TfrmRulesW::~TfrmRulesW() = default;

QString TfrmRulesW::getQualityDescription(quint16 aQuality)
{
    return zovRules::getQualityDescription(aQuality);
}

bool TfrmRulesW::isReadOnly() const
{
    // Having no rule counts as read-only, so the adjust methods lock every editing control.
    return !fCurRule || fCurRule->ReadOnly();
}

bool TfrmRulesW::active() const
{
    // An inherited rule is never written: its binding is not the one that is saved.
    return fCurRule && !fIsInitialization && !fCurRule->ReadOnly();
}

void TfrmRulesW::SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcWriteRule *aWriteRule,
                            IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    fOpcVclWidget = aOpcVclWidget;
    fCurRule = aWriteRule;
    fIUserFuncProvider = aIUserFuncProvider;
    // The pointers are stored even for a null rule; active() is then false, so no handler writes
    // while the pane is hidden.
    if (aWriteRule)
        ShowCurRule();
    else
        hide();
}

void TfrmRulesW::ShowCurRule()
{
    if (!fCurRule)
        return;
    // Sets the flag for the rest of this method and restores the old value on return, so every
    // toggled and textChanged signal raised while filling is ignored through active().
    const QScopedValueRollback<bool> initialization(fIsInitialization, true);

    // A rule whose stored event names no row shows an empty event until one is chosen.
    cbUserAction->setCurrentIndex(
        fCurRule->OpcEvent() ? cbUserAction->findText(fCurRule->OpcEvent()->Caption.toString()) : -1);
    // Any source type other than trOpcTag is shown as a component property.
    const bool sourceItem = fCurRule->TypeSource() == trOpcTag;
    rbSourceOpcName->setChecked(sourceItem);
    rbSourcePropComp->setChecked(!sourceItem);
    const TzovOpcUserFunc *func = fCurRule->UserFunc();
    cbUserFunc->setChecked(func != nullptr);
    cbIsTagsAsString->setChecked(fCurRule->IsSourceAsString());
    cbIsWriteQuality->setChecked(fCurRule->IsWriteQuality());
    cbIsSourceConst->setChecked(fCurRule->IsSourceConst());
    // Both fields are cleared and only the one for the source kind is refilled, so no text from
    // the previously shown rule remains in the other.
    beSourceValue->clear();
    beSourcePropsComp->clear();
    beSourceQuality->setText(fCurRule->IsWriteQuality() ? getQualityDescription(fCurRule->SourceQuality())
                                                        : zovRules::QualityNotUsed);
    // With a user function, the value field shows the function's caption instead of SourceValue.
    if (sourceItem)
        beSourceValue->setText(func ? func->GetCaption() : fCurRule->SourceValue());
    else
        beSourcePropsComp->setText(fCurRule->SourceValue());

    const bool receiveItem = fCurRule->TypeReceive() == trOpcTag;
    rbReceiveOpcName->setChecked(receiveItem);
    rbReceivePropComp->setChecked(!receiveItem);
    beReceiveValue->clear();
    beReceivePropsComp->clear();
    // The tick is set only for a property receiver; for an OPC item receiver it stays clear.
    cbIsSetOpcName->setChecked(false);
    if (receiveItem) {
        beReceiveValue->setText(fCurRule->ReceiveValue());
    } else {
        beReceivePropsComp->setText(fCurRule->ReceiveValue());
        cbIsSetOpcName->setChecked(fCurRule->IsSetOpcName());
    }
    // Runs after filling because both adjust methods read the radio and checkbox states that were
    // just set.
    adjustSourceControls();
    adjustReceiveControls();
    show();
    raise();
}

void TfrmRulesW::adjustSourceControls()
{
    const bool item = rbSourceOpcName->isChecked();
    // Taken from the rule, not from cbUserFunc, so the controls follow what switchUserFunc
    // actually did.
    const bool func = fCurRule && fCurRule->UserFunc();
    const bool readOnly = isReadOnly();
    gbSourceOpcName->setEnabled(item);
    cbIsTagsAsString->setEnabled(item && !func && !readOnly);
    cbUserFunc->setEnabled(item && !readOnly);
    cbIsSourceConst->setEnabled(item && !func && !readOnly);
    cbIsWriteQuality->setEnabled(item && !func && !readOnly);
    btnSourceBrowse->setVisible(!func);
    btnSourceArgs->setVisible(func);
    // Browsing is also disabled while Константа is ticked.
    btnSourceBrowse->setEnabled(item && !func && !cbIsSourceConst->isChecked() && !readOnly);
    // The arguments of an inherited rule can be looked at, not changed.
    btnSourceArgs->setEnabled(item && func);
    beSourceValue->setReadOnly(func || readOnly);
    // The quality field is enabled only for an OPC item source without a user function and with
    // quality writing ticked; its button also needs a writable rule.
    const bool quality = item && !func && cbIsWriteQuality->isChecked();
    beSourceQuality->setEnabled(quality);
    btnSourceQuality->setEnabled(quality && !readOnly);
    beSourcePropsComp->setEnabled(!item);
    beSourcePropsComp->setReadOnly(readOnly);
    btnSourceProps->setEnabled(!item && !readOnly);
    rbSourceOpcName->setEnabled(!readOnly);
    rbSourcePropComp->setEnabled(!readOnly);
    cbUserAction->setEnabled(!readOnly);
}

void TfrmRulesW::adjustReceiveControls()
{
    const bool item = rbReceiveOpcName->isChecked();
    const bool readOnly = isReadOnly();
    beReceiveValue->setEnabled(item);
    beReceiveValue->setReadOnly(readOnly);
    btnReceiveBrowse->setEnabled(item && !readOnly);
    beReceivePropsComp->setEnabled(!item);
    beReceivePropsComp->setReadOnly(readOnly);
    btnReceiveProps->setEnabled(!item && !readOnly);
    cbIsSetOpcName->setEnabled(!item && !readOnly);
    rbReceiveOpcName->setEnabled(!readOnly);
    rbReceivePropComp->setEnabled(!readOnly);
}

void TfrmRulesW::sourceKindClicked()
{
    // Adjusting comes first, so the controls follow the radio even when nothing is written to the
    // rule.
    adjustSourceControls();
    if (!active())
        return;
    fCurRule->setTypeSource(rbSourceOpcName->isChecked() ? trOpcTag : trPropComp);
    // The old value belongs to the other kind, so it is cleared in the rule; the line edits keep
    // their text.
    fCurRule->setSourceValue(QString());
    EditChanged();
    Modified();
}

void TfrmRulesW::receiveKindClicked()
{
    adjustReceiveControls();
    if (!active())
        return;
    fCurRule->setTypeReceive(rbReceiveOpcName->isChecked() ? trOpcTag : trPropComp);
    fCurRule->setReceiveValue(QString());
    EditChanged();
    Modified();
}

void TfrmRulesW::userFuncChanged()
{
    // The toggled signal raised by ShowCurRule's setChecked stops here.
    if (!active())
        return;
    const bool on = cbUserFunc->isChecked();
    // For example, with "Tag1" in the field, ticking on creates a function whose Параметр1 is Tag1
    // and returns its caption; ticking off returns the old function's first OPC item argument, or
    // an empty string.
    const QString text = zovRules::switchUserFunc(*fCurRule, on, beSourceValue->text());
    adjustSourceControls();
    // The rule is already updated, so the returned text is shown without the textChanged handler
    // writing it as the source value.
    fIsInitialization = true;
    beSourceValue->setText(text);
    fIsInitialization = false;
    Modified();
}

void TfrmRulesW::EditQuality()
{
    // The popup opens only while quality writing is on for an editable rule.
    if (!active() || !fCurRule->IsWriteQuality())
        return;
    TfrmBuildQuality *editor = designer::buildQualityEditor();
    editor->resetResult();
    editor->setQuality(fCurRule->SourceQuality());
    // A popup result of 1 is OK; any other result leaves the rule and the field unchanged.
    if (TzovPopupEditHost::popup(editor, beSourceQuality) != 1)
        return;
    fCurRule->setSourceQuality(editor->getQuality());
    beSourceQuality->setText(getQualityDescription(fCurRule->SourceQuality()));
    Modified();
}

void TfrmRulesW::browseInto(QLineEdit *aField)
{
    if (!active())
        return;
    // The dialog may leave another rule shown, so the name is put into the field only if the same
    // rule is still current; the field's textChanged handler then writes it into the rule.
    TzovOpcWriteRule *rule = fCurRule;
    const QString name = designer::SelectBrowseOpcName(fOpcApplication, QString(), this);
    if (!name.isEmpty() && fCurRule == rule)
        aField->setText(name);
}

QStringList *TfrmRulesW::filterForms()
{
    // The binding editor that holds this pane keeps the form filter.
    TfrmOpcDesign *design = designer::owningDesignForm(this);
    // Refreshed on each call and empty without an owning design form; a pointer to this member is
    // handed on, so the list outlives the call.
    m_filterForms = design ? design->filterForms() : QStringList();
    return &m_filterForms;
}

QObject *TfrmRulesW::designedWindow() const
{
    TfrmOpcDesign *design = designer::owningDesignForm(this);
    return design ? design->RulesForm() : nullptr;
}

void TfrmRulesW::pickPropertiesInto(QLineEdit *aField)
{
    if (!active())
        return;
    // The binding editor may show another rule, or none, once the picker closes.
    TzovOpcWriteRule *rule = fCurRule;
    QString names;
    TzovOpcTypeRule kind = trNone;
    if (designer::SelectProperty(designedWindow(), false, false, true, filterForms(), names, kind, this) != 1 ||
        fCurRule != rule)
        return;
    // The picker returns one name per line; for example, "Caption" and "Color" on two lines become
    // "Caption, Color", and the text change writes it into the rule.
    aField->setText(zovRules::possibleValueLines(names).join(QStringLiteral(", ")));
}

void TfrmRulesW::editArgs()
{
    // Not gated on active(), so the arguments of a read-only rule can still be opened; changes
    // made in the dialog report through the Modified callback.
    if (!fCurRule || !fCurRule->UserFunc())
        return;
    TzovOpcWriteRule *rule = fCurRule;
    const QString caption = designer::ShowRuleArgs(
        this, fCurRule, fOpcApplication, fOpcVclWidget, [this] { Modified(); }, fIUserFuncProvider);
    if (fCurRule != rule)
        return;
    // Shows the caption the dialog returns without writing it as the source value.
    fIsInitialization = true;
    beSourceValue->setText(caption);
    fIsInitialization = false;
}

void TfrmRulesW::ApplicationOnIdle(bool &aDone)
{
    (void)aDone; // the pane has no actions
}

void TfrmRulesW::Modified()
{
    // Both callbacks are optional; when one is unset, nothing happens.
    if (fOnModified)
        fOnModified();
}

void TfrmRulesW::EditChanged()
{
    if (fOnEditChanged)
        fOnEditChanged();
}
