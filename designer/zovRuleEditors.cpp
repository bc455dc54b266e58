/*
 * Builds the designer's small rule editors and the host that shows them as a popup or as a centred
 * modal dialog. Each editor derives from TzovRuleEditorFrame, which places a body above OK and
 * Cancel buttons. OK first calls the editor's applyOk to write the controls into the bound object;
 * both buttons then store a result of 1 or 2 and emit closeRequested, which ends the host's loop.
 * The host reparents the editor, runs through classlib::execDialog and detaches the editor again,
 * so one instance of each editor kind, kept in state held by the services object, is reused across
 * runs. Callers bind an object with the editor's setter, reset its result and show it through the
 * host.
 */
#include "designer/zovRuleEditors.h"

#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovOpcDesign.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcListSetProperties.h"
#include "opccore/model/zovOpcSetStates.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// --- frame and host ---------------------------------------------------------------------

TzovRuleEditorFrame::TzovRuleEditorFrame(const QString &aCaption, const QString &aOkCaption) : m_body(new QWidget(this))
{
    setWindowTitle(aCaption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_body, 1);
    const TzovDialogButtons buttons = makeDialogButtons(this, aOkCaption);
    btnOk = buttons.ok;
    btnCancel = buttons.cancel;
    layout->addLayout(buttons.row);
    // applyOk runs before the result is set, so the bound object changes only on OK; Cancel leaves
    // it untouched.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        applyOk();
        fResult = 1;
        Q_EMIT closeRequested(1);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        fResult = 2;
        Q_EMIT closeRequested(2);
    });
}

// A popup window closes on a click outside it and gets a one-pixel margin as its border; a dialog
// gets no margin. Delete-on-close stays off because popup and dialog build the host on the stack.
// closeRequested is wired to done, so code 1 or 2 ends the loop.
TzovPopupEditHost::TzovPopupEditHost(TzovRuleEditorFrame *aEditor, QWidget *aParent, bool aPopup)
    : QDialog(aParent, aPopup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Dialog), m_editor(aEditor)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(aPopup ? 1 : 0, aPopup ? 1 : 0, aPopup ? 1 : 0, aPopup ? 1 : 0);
    aEditor->setParent(this);
    layout->addWidget(aEditor);
    aEditor->show();
    connect(aEditor, &TzovRuleEditorFrame::closeRequested, this, &QDialog::done);
}

// Walks the focus chain from the body and takes the first enabled widget inside the body that
// accepts Tab focus; the walk stops once it wraps back to the frame.
QWidget *TzovRuleEditorFrame::firstInput() const
{
    for (QWidget *w = m_body->nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (m_body->isAncestorOf(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

int TzovPopupEditHost::run()
{
    // The shared editor keeps whatever had the keyboard in its last run (or nothing): the
    // keyboard goes to its first input every time, so typing starts where the eye does.
    if (QWidget *first = m_editor ? m_editor->firstInput() : nullptr) {
        first->setFocus(Qt::OtherFocusReason);
        if (auto *line = qobject_cast<QLineEdit *>(first))
            line->selectAll();
    }
    classlib::execDialog(*this);
    // The shared editor goes back to being ownerless, whatever closed the host.
    if (TzovRuleEditorFrame *editor = m_editor.data()) {
        // Hiding and unparenting before the stack host is destroyed keeps the shared editor from
        // being deleted along with it as a child.
        disconnect(editor, nullptr, this, nullptr);
        editor->hide();
        editor->setParent(nullptr);
        // The editor's result is 1 after OK and 2 after Cancel; when the popup is closed another
        // way, it is whatever the editor held before the run.
        return editor->Result();
    }
    // Returns 0 when the editor itself was destroyed during the run.
    return 0;
}

void TzovPopupEditHost::keyPressEvent(QKeyEvent *event)
{
    // Enter with no modifier other than the keypad one is swallowed when the editor refuses it, so
    // QDialog's default-button handling cannot confirm an incomplete input.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_editor && !m_editor->acceptsEnter()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Opens at the bottom-left corner of aAnchorRect, in global coordinates, or of the whole anchor
// when that rectangle is invalid. A null editor returns 0 without showing anything.
int TzovPopupEditHost::popup(TzovRuleEditorFrame *aEditor, QWidget *aAnchor, const QRect &aAnchorRect)
{
    if (!aEditor)
        return 0;
    TzovPopupEditHost host(aEditor, aAnchor ? aAnchor->window() : nullptr, true);
    host.adjustSize();
    if (aAnchor) {
        const QRect r = aAnchorRect.isValid() ? aAnchorRect : aAnchor->rect();
        host.move(aAnchor->mapToGlobal(r.bottomLeft()));
    }
    return host.run();
}

int TzovPopupEditHost::dialog(TzovRuleEditorFrame *aEditor, QWidget *aCenterForm, const QString &aCaption)
{
    if (!aEditor)
        return 0;
    TzovPopupEditHost host(aEditor, aCenterForm ? aCenterForm->window() : nullptr, false);
    host.setWindowTitle(aCaption);
    host.adjustSize();
    // Centres on the window of aCenterForm, or else on the primary screen. For example, an 800x600
    // window at (100,50) and a 200x100 host move the host to (400,300).
    const QRect frame =
        aCenterForm ? aCenterForm->window()->frameGeometry()
                    : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    if (frame.isValid())
        host.move(frame.left() + (frame.width() - host.width()) / 2,
                  frame.top() + (frame.height() - host.height()) / 2);
    return host.run();
}

// --- condition ----------------------------------------------------------------------------

TfrmConditionState::TfrmConditionState() : TzovRuleEditorFrame(QStringLiteral("Изменение условия"))
{
    auto *layout = new QVBoxLayout(body());
    auto *valueRow = new QHBoxLayout;
    rbValue = new QRadioButton(body());
    cbTypeValue = new QComboBox(body());
    cbTypeValue->addItems({QStringLiteral("Value"), QStringLiteral("TimeStamp")});
    cbSigns = new QComboBox(body());
    // The signs follow the order of zovOpcSigns, with the first one selected.
    for (const TzovOpcSign &sign : zovOpcSigns)
        cbSigns->addItem(sign.Sign.toString());
    cbSigns->setCurrentIndex(0);
    edtValue = new QLineEdit(QStringLiteral("0"), body());
    valueRow->addWidget(rbValue);
    valueRow->addWidget(cbTypeValue);
    valueRow->addWidget(cbSigns);
    valueRow->addWidget(edtValue, 1);
    layout->addLayout(valueRow);
    rbIsCheckQuality = new QRadioButton(QStringLiteral("Биты Quality:"), body());
    layout->addWidget(rbIsCheckQuality);
    rgQualityBits = new QGroupBox(body());
    auto *bits = new QVBoxLayout(rgQualityBits);
    auto *group = new QButtonGroup(rgQualityBits);
    for (const TzovOpcStateQuality &row : zovOpcStatesQuality) {
        auto *item = new QRadioButton(row.Caption.toString(), rgQualityBits);
        // Each quality button keeps its state code in the "tag" property, which setSetState and
        // choice match against.
        item->setProperty("tag", int(row.TypeState));
        group->addButton(item);
        bits->addWidget(item);
        qualityItems << item;
    }
    // Needs zovOpcStatesQuality to hold at least one row.
    qualityItems.first()->setChecked(true);
    layout->addWidget(rgQualityBits);
    // A separate group makes the value and quality choices exclusive, apart from the group of the
    // quality bits.
    auto *kinds = new QButtonGroup(this);
    kinds->addButton(rbValue);
    kinds->addButton(rbIsCheckQuality);
    rbValue->setChecked(true);
    connect(rbValue, &QRadioButton::toggled, this, &TfrmConditionState::radioClicked);
    connect(rbIsCheckQuality, &QRadioButton::toggled, this, &TfrmConditionState::radioClicked);
    // Runs once so the enabled states match the initial value choice.
    radioClicked();
}

void TfrmConditionState::radioClicked()
{
    const bool quality = rbIsCheckQuality->isChecked();
    rgQualityBits->setEnabled(quality);
    cbSigns->setEnabled(!quality);
    edtValue->setEnabled(!quality);
    cbTypeValue->setEnabled(!quality);
}

void TfrmConditionState::setSetState(TzovOpcSetState *aSetState)
{
    fSetState = aSetState;
    // Binding null leaves the controls exactly as the last run left them.
    if (!aSetState)
        return;
    const zovRules::ConditionChoice c = zovRules::conditionOf(*aSetState);
    cbTypeValue->setCurrentIndex(c.asTimeStamp ? 1 : 0);
    if (zovRules::IsRemainingState(aSetState)) {
        // rbValue is enabled only long enough to check it and update the other controls; then
        // everything except the value/timestamp switch is locked for a remaining state.
        rbValue->setEnabled(true);
        rbValue->setChecked(true);
        radioClicked();
        rbValue->setEnabled(false);
        rbIsCheckQuality->setEnabled(false);
        cbSigns->setEnabled(false);
        edtValue->setEnabled(false);
        cbTypeValue->setEnabled(true);
        return;
    }
    // Both choices are re-enabled, because an earlier run on a remaining state may have disabled
    // them in this shared editor.
    rbValue->setEnabled(true);
    rbIsCheckQuality->setEnabled(true);
    (c.isCheckQuality ? rbIsCheckQuality : rbValue)->setChecked(true);
    radioClicked();
    if (c.isCheckQuality) {
        // Searches from the end, so with duplicate tags the last matching button wins; with no
        // match the current check stays.
        for (int i = qualityItems.size() - 1; i >= 0; --i)
            if (qualityItems[i]->property("tag").toInt() == c.qualityState) {
                qualityItems[i]->setChecked(true);
                break;
            }
    } else {
        qualityItems.first()->setChecked(true);
        // On this non-editable combo, a sign that is not in the list leaves the current selection
        // unchanged.
        cbSigns->setCurrentText(c.sign);
        edtValue->setText(c.value);
    }
}

// The value fields and the quality state are both filled, whichever kind is checked; the quality
// state is the tag of the checked button.
zovRules::ConditionChoice TfrmConditionState::choice() const
{
    zovRules::ConditionChoice c;
    c.isCheckQuality = rbIsCheckQuality->isChecked();
    for (const QRadioButton *item : qualityItems)
        if (item->isChecked())
            c.qualityState = item->property("tag").toInt();
    c.sign = cbSigns->currentText();
    c.value = edtValue->text();
    c.asTimeStamp = cbTypeValue->currentIndex() == 1;
    return c;
}

QWidget *TfrmConditionState::firstInput() const
{
    // Returns the value edit while it is enabled, else the checked quality bit, else the
    // value/timestamp switch, which is the only input left enabled for a remaining state.
    if (edtValue->isEnabled())
        return edtValue;
    if (rgQualityBits->isEnabled())
        for (QRadioButton *item : qualityItems)
            if (item->isChecked())
                return item;
    return cbTypeValue;
}

bool TfrmConditionState::acceptsEnter() const
{
    // Enter is refused only for a value condition whose enabled edit is empty or holds only
    // spaces; the host then swallows the key.
    return !(rbValue->isChecked() && edtValue->isEnabled() && edtValue->text().trimmed().isEmpty());
}

void TfrmConditionState::applyOk()
{
    // With nothing bound, OK changes nothing.
    if (fSetState)
        zovRules::applyCondition(*fSetState, choice());
}

// --- set value ----------------------------------------------------------------------------

TfrmEditSet::TfrmEditSet() : TzovRuleEditorFrame(QStringLiteral("Редактирование  множества"))
{
    auto *layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    cbSet = new QListWidget(body());
    layout->addWidget(cbSet);
}

void TfrmEditSet::setSetProperty(TzovOpcSetProperty *aSetProperty)
{
    fSetProperty = aSetProperty;
    // The list is cleared on every bind, including a bind to null.
    cbSet->clear();
    if (!aSetProperty)
        return;
    const QStringList items = zovRules::possibleValueLines(aSetProperty->PossibleValues());
    // Ticks are decoded against the same lines that become rows; ticked needs at least as many
    // entries as items.
    const QVector<bool> ticked = zovRules::decodeSet(aSetProperty->Value(), items);
    for (int i = 0; i < items.size(); ++i) {
        auto *item = new QListWidgetItem(items[i], cbSet);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmEditSet::applyOk()
{
    if (!fSetProperty)
        return;
    QStringList items;
    QVector<bool> ticked;
    // Re-encodes from the rows' texts and check states, so the stored value follows the list as
    // shown.
    for (int i = 0; i < cbSet->count(); ++i) {
        items << cbSet->item(i)->text();
        ticked << (cbSet->item(i)->checkState() == Qt::Checked);
    }
    fSetProperty->setValue(zovRules::encodeSet(items, ticked));
}

// --- quality ------------------------------------------------------------------------------

TfrmBuildQuality::TfrmBuildQuality()
    : TzovRuleEditorFrame(QStringLiteral("Формирование качества"), QStringLiteral("ОК"))
{
    auto *layout = new QVBoxLayout(body());
    lblValue = new QLabel(body());
    QFont bold = lblValue->font();
    bold.setBold(true);
    lblValue->setFont(bold);
    layout->addWidget(lblValue);
    cgQualityBits = new QGroupBox(QStringLiteral("Биты качества"), body());
    auto *bits = new QVBoxLayout(cgQualityBits);
    for (const QString &caption : zovRules::qualityTickCaptions()) {
        auto *box = new QCheckBox(caption, cgQualityBits);
        bits->addWidget(box);
        qualityBits << box;
        connect(box, &QCheckBox::toggled, this, &TfrmBuildQuality::ticksChanged);
    }
    layout->addWidget(cgQualityBits);
    // Fills the boxes from the initial m_quality.
    setQuality(m_quality);
}

void TfrmBuildQuality::setQuality(quint16 aQuality)
{
    m_quality = aQuality;
    // m_filling stops ticksChanged from recomputing while each box's toggled signal fires, so
    // m_quality stays exactly aQuality even when the ticks cannot represent every bit.
    m_filling = true;
    const zovRules::QualityTicks ticks = zovRules::qualityToTicks(aQuality);
    for (int i = 0; i < qualityBits.size(); ++i)
        qualityBits[i]->setChecked(ticks[i]);
    m_filling = false;
    showQuality();
}

// Rebuilds the value from all boxes whenever the user ticks or unticks one.
void TfrmBuildQuality::ticksChanged()
{
    if (m_filling)
        return;
    zovRules::QualityTicks ticks{};
    for (int i = 0; i < qualityBits.size(); ++i)
        ticks[i] = qualityBits[i]->isChecked();
    m_quality = zovRules::ticksToQuality(ticks);
    showQuality();
}

void TfrmBuildQuality::showQuality()
{
    // Shows four uppercase hex digits, so 192 appears as 0x00C0.
    lblValue->setText(QStringLiteral("Сформированное значение: 0x%1")
                          .arg(QString::number(m_quality, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    // The caption of the first box depends on the current value, so it is refreshed together with
    // the label.
    qualityBits.first()->setText(zovRules::qualityBadCaption(m_quality));
}

// --- rotation and linear motion -----------------------------------------------------------

namespace {

QComboBox *speedCombo(QWidget *aParent)
{
    // Only the four speeds: a typed text would leave the action without one.
    auto *combo = new QComboBox(aParent);
    // The items follow the order of zovOpcSpeeds, with the first selected.
    for (const TzovOpcSpeed &speed : zovOpcSpeeds)
        combo->addItem(speed.Caption.toString());
    combo->setCurrentIndex(0);
    return combo;
}

void showSpeed(QComboBox *aCombo, PzovOpcSpeed aSpeed)
{
    // A null speed leaves the combo on its previous choice, which in a shared editor may come from
    // the last run.
    if (aSpeed)
        aCombo->setCurrentText(aSpeed->Caption.toString());
}

} // namespace

TfrmRotationSet::TfrmRotationSet() : TzovRuleEditorFrame(QStringLiteral("Настройка вращения"))
{
    auto *layout = new QVBoxLayout(body());
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Скорость вращения:"), body()));
    cbSpeed = speedCombo(body());
    row->addWidget(cbSpeed, 1);
    layout->addLayout(row);
    cbClockwise = new QCheckBox(QStringLiteral("По часовой стрелке"), body());
    layout->addWidget(cbClockwise);
}

void TfrmRotationSet::setRotation(TzovOpcRotation *aRotation)
{
    fRotation = aRotation;
    // Binding null keeps the controls unchanged, and OK then changes nothing.
    if (!aRotation)
        return;
    showSpeed(cbSpeed, aRotation->OpcSpeed());
    cbClockwise->setChecked(aRotation->Clockwise());
}

void TfrmRotationSet::applyOk()
{
    if (!fRotation)
        return;
    // The speed is found again by its caption, so the result depends on captions being unique in
    // zovOpcSpeeds.
    fRotation->setOpcSpeed(GetOpcSpeedOverCaption(cbSpeed->currentText()));
    fRotation->setClockwise(cbClockwise->isChecked());
}

TfrmLinearMotionSet::TfrmLinearMotionSet() : TzovRuleEditorFrame(QStringLiteral("Настройка прямолинейного движения"))
{
    auto *layout = new QVBoxLayout(body());
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Скорость движения:"), body()));
    cbSpeed = speedCombo(body());
    row->addWidget(cbSpeed, 1);
    layout->addLayout(row);
    auto *directions = new QHBoxLayout;
    directions->addWidget(new QLabel(QStringLiteral("Направление:"), body()));
    // The exclusive group keeps one direction checked at a time; right is checked by default.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    auto makeButton = [&](const QString &aCaption, const QString &aHint) {
        auto *button = new QToolButton(body());
        button->setText(aCaption);
        button->setToolTip(aHint);
        button->setCheckable(true);
        group->addButton(button);
        directions->addWidget(button);
        return button;
    };
    btnUp = makeButton(QStringLiteral("Вверх"), QStringLiteral("Движение вверх"));
    btnLeft = makeButton(QStringLiteral("Влево"), QStringLiteral("Движение налево"));
    btnRight = makeButton(QStringLiteral("Вправо"), QStringLiteral("Движение направо"));
    btnDown = makeButton(QStringLiteral("Вниз"), QStringLiteral("Движение вниз"));
    btnRight->setChecked(true);
    layout->addLayout(directions);
}

void TfrmLinearMotionSet::setLinearMotion(TzovOpcLinearMotion *aLinearMotion)
{
    fLinearMotion = aLinearMotion;
    if (!aLinearMotion)
        return;
    showSpeed(cbSpeed, aLinearMotion->OpcSpeed());
    switch (aLinearMotion->Direction()) {
    case dRight:
        btnRight->setChecked(true);
        break;
    case dLeft:
        btnLeft->setChecked(true);
        break;
    case dDown:
        btnDown->setChecked(true);
        break;
    case dUp:
        btnUp->setChecked(true);
        break;
    // Any other direction keeps whichever button was checked before.
    default:
        break;
    }
}

void TfrmLinearMotionSet::applyOk()
{
    if (!fLinearMotion)
        return;
    fLinearMotion->setOpcSpeed(GetOpcSpeedOverCaption(cbSpeed->currentText()));
    // With the exclusive group at most one button is checked, so the order of these tests decides
    // nothing.
    if (btnRight->isChecked())
        fLinearMotion->setDirection(dRight);
    else if (btnLeft->isChecked())
        fLinearMotion->setDirection(dLeft);
    else if (btnUp->isChecked())
        fLinearMotion->setDirection(dUp);
    else if (btnDown->isChecked())
        fLinearMotion->setDirection(dDown);
}

// --- the shared instances -----------------------------------------------------------------

namespace {

// Made on first use, kept by the services object and freed with it (or by
// freeSharedRuleEditors, before the designer library goes).
struct SharedEditors {
    SharedEditors() = default;
    SharedEditors(const SharedEditors &) = delete;
    SharedEditors &operator=(const SharedEditors &) = delete;
    ~SharedEditors()
    {
        // Data is null for an editor already destroyed elsewhere, and deleting null does nothing.
        delete condition.data();
        delete editSet.data();
        delete quality.data();
        delete rotation.data();
        delete linearMotion.data();
    }

    QPointer<TfrmConditionState> condition;
    QPointer<TfrmEditSet> editSet;
    QPointer<TfrmBuildQuality> quality;
    QPointer<TfrmRotationSet> rotation;
    QPointer<TfrmLinearMotionSet> linearMotion;
};

SharedEditors &shared()
{
    // Returns the single SharedEditors held by the services object.
    return classlib::services().state<SharedEditors>();
}

template <typename T> T *instance(QPointer<T> &aSlot)
{
    // Creates T when the slot is empty or its editor has been destroyed, so each accessor returns
    // a live editor.
    if (!aSlot)
        aSlot = new T;
    return aSlot.data();
}

} // namespace

namespace designer {

TfrmConditionState *conditionStateEditor()
{
    return instance(shared().condition);
}

TfrmEditSet *editSetEditor()
{
    return instance(shared().editSet);
}

TfrmBuildQuality *buildQualityEditor()
{
    return instance(shared().quality);
}

TfrmRotationSet *rotationSetEditor()
{
    return instance(shared().rotation);
}

TfrmLinearMotionSet *linearMotionSetEditor()
{
    return instance(shared().linearMotion);
}

TfrmOpcDesign *owningDesignForm(const QWidget *aPane)
{
    // Climbs from the pane's parent to the first design form; for a null pane or one outside any
    // design form it falls back to the global design form.
    for (QWidget *w = aPane ? aPane->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *design = qobject_cast<TfrmOpcDesign *>(w))
            return design;
    return opcDesignForm();
}

void freeSharedRuleEditors()
{
    // Dropping the state runs ~SharedEditors, which deletes every editor still alive.
    classlib::services().dropState<SharedEditors>();
}

bool ShowEditConditionState(TzovOpcSetState *aSetState, bool aIsNewState, QWidget *aCenterForm)
{
    TfrmConditionState *editor = conditionStateEditor();
    // The result is reset first because the shared editor would otherwise still hold the code of
    // its last run; the function returns true only when the editor is closed with OK.
    editor->resetResult();
    editor->setSetState(aSetState);
    const QString caption =
        aIsNewState ? QStringLiteral("Добавление нового условия") : QStringLiteral("Изменение условия");
    return TzovPopupEditHost::dialog(editor, aCenterForm, caption) == 1;
}

} // namespace designer
