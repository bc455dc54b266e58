/*
 * Edits a working copy of the application's OPC aliases in a modal dialog, one tab per alias.
 * m_tabAliases runs parallel to the tab bar, and m_curTab names the alias that the form fields
 * belong to. The fields are written back into that alias by SaveCurAlias before another tab, a new
 * alias or OK takes over. The tab captions hold the names as typed, so the name checks and the
 * default alias are matched against them, ignoring case. m_inTabChange mutes the tab bar's own
 * signal while the code moves or removes tabs itself, so only a user's click runs changeTab.
 */
#include "designer/zovListAlias.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcServerList.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Редактирование OPC псевдонимов");

// The browse dialog's naming mode and base item live only in memory; the list copies do not
// carry them, so they are carried here by position.
void copyBrowseState(const TzovOpcListAliases *aFrom, TzovOpcListAliases *aTo)
{
    // Aliases are paired by index, up to the shorter list's length.
    for (int i = 0; i < aFrom->Count() && i < aTo->Count(); ++i) {
        aTo->Get(i)->setBrowseSelectNameType(aFrom->Get(i)->BrowseSelectNameType());
        aTo->Get(i)->setRelativeOpcName(aFrom->Get(i)->RelativeOpcName());
    }
}

} // namespace

TfrmListAlias::TfrmListAlias(TzovOpcApplication *aOpcApplication, QWidget *aParent)
    : QDialog(aParent), fOpcApplication(aOpcApplication), fListAliasesTmp(std::make_unique<TzovOpcListAliases>(true))
{
    setObjectName(QStringLiteral("frmListAlias"));
    setWindowTitle(kCaption);

    auto addButton = new QPushButton(QStringLiteral("Добавить"), this);
    auto deleteButton = new QPushButton(QStringLiteral("Удалить"), this);
    cbDefaultOpcAlias = new QComboBox(this);
    cbDefaultOpcAlias->setEditable(true);
    auto top = new QHBoxLayout;
    top->addWidget(addButton);
    top->addWidget(deleteButton);
    top->addWidget(new QLabel(QStringLiteral("Псевдоним по умолчанию"), this));
    top->addWidget(cbDefaultOpcAlias, 1);

    tcListAlias = new QTabBar(this);
    tcListAlias->setShape(QTabBar::RoundedWest);
    tcListAlias->setMaximumWidth(120);
    tabPage = new QWidget(this);
    teName = new QLineEdit(tabPage);
    cbOpcServerName = new QComboBox(tabPage);
    cbOpcServerName->setEditable(true);
    cbIsRemoteServer = new QCheckBox(QStringLiteral("Удаленный сервер"), tabPage);
    beHostName = new QLineEdit(tabPage);
    beHostNameButton = new QToolButton(tabPage);
    beHostNameButton->setText(QStringLiteral("..."));
    cbUseBridge = new QCheckBox(QStringLiteral("Использовать OPC туннелинг"), tabPage);
    seBridgePort = new QSpinBox(tabPage);
    seBridgePort->setRange(1, 65535);
    seBridgePort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    lBridgePort = new QLabel(QStringLiteral("TCP порт для туннелинга"), tabPage);
    cbSeparator = new QComboBox(tabPage);
    cbSeparator->setEditable(true);
    cbSeparator->addItems({QStringLiteral("\\"), QStringLiteral(":")});
    cbSeparator->lineEdit()->setMaxLength(1);
    cbIsAllowWrite = new QCheckBox(QStringLiteral("Разрешить запись"), tabPage);
    cbIsAutoConnect = new QCheckBox(QStringLiteral("Автоматически устанавливать соединение"), tabPage);

    auto form = new QFormLayout(tabPage);
    form->addRow(QStringLiteral("Имя псевдонима"), teName);
    form->addRow(QStringLiteral("Название OPC сервера"), cbOpcServerName);
    auto hostRow = new QHBoxLayout;
    hostRow->addWidget(cbIsRemoteServer);
    hostRow->addWidget(beHostName, 1);
    hostRow->addWidget(beHostNameButton);
    form->addRow(hostRow);
    form->addRow(cbUseBridge);
    form->addRow(lBridgePort, seBridgePort);
    form->addRow(QStringLiteral("Разделитель в OPC имени"), cbSeparator);
    form->addRow(cbIsAllowWrite);
    form->addRow(cbIsAutoConnect);

    auto centre = new QHBoxLayout;
    centre->addWidget(tcListAlias);
    centre->addWidget(tabPage, 1);

    const TzovDialogButtons bottom = makeDialogButtons(this, QStringLiteral("OK"));
    btnOK = bottom.ok;
    btnCancel = bottom.cancel;

    auto layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(centre, 1);
    layout->addLayout(bottom.row);

    connect(addButton, &QPushButton::clicked, this, [this] { aAddExecute(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { aDeleteExecute(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(teName, &QLineEdit::editingFinished, this, [this] { teNameExit(); });
    connect(cbIsRemoteServer, &QCheckBox::toggled, this, [this] { remoteServerChanged(); });
    connect(cbUseBridge, &QCheckBox::toggled, this, [this] { useBridgeChanged(); });
    connect(tcListAlias, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_inTabChange)
            changeTab(index);
    });
    // The host field's button asks for a computer name; a cancelled or empty answer leaves the
    // field as it was.
    connect(beHostNameButton, &QToolButton::clicked, this, [this] {
        bool ok = false;
        const QString host = classlib::ui().textInput(QStringLiteral("Выбор удаленного имени сервера"),
                                                      QStringLiteral("Имя компьютера:"), beHostName->text(), &ok, this);
        if (ok && !host.isEmpty())
            beHostName->setText(host);
    });

    // Opening: the working copy, the servers of this computer, the tabs.
    if (fOpcApplication && fOpcApplication->ListAliases()) {
        // Without an application or its list, the working copy stays as constructed.
        fListAliasesTmp->Assign(fOpcApplication->ListAliases());
        copyBrowseState(fOpcApplication->ListAliases(), fListAliasesTmp.get());
    }
    TzovOPCServerList servers(QString(), true);
    servers.Update();
    cbOpcServerName->addItems(servers.progIds());

    // Both stay hidden while there is no alias; the first alias added shows them.
    tabPage->setVisible(false);
    tcListAlias->setVisible(false);
    if (fListAliasesTmp->Count() > 0) {
        // Adding the first tab makes it current and emits currentChanged; the guard keeps that
        // from reaching changeTab while m_curTab is still -1.
        m_inTabChange = true;
        for (int i = 0; i < fListAliasesTmp->Count(); ++i)
            addTab(fListAliasesTmp->Get(i));
        updateDefaultItems();
        cbDefaultOpcAlias->setCurrentText(fOpcApplication->DefaultAliasName());
        tcListAlias->setCurrentIndex(0);
        m_inTabChange = false;
        // m_curTab is set only once the tabs exist, and InitTab fills the fields for the first
        // alias directly.
        m_curTab = 0;
        InitTab(m_tabAliases.first());
        tabPage->setVisible(true);
        tcListAlias->setVisible(true);
    }
}

TfrmListAlias::~TfrmListAlias() = default;

TzovOpcAlias *TfrmListAlias::CurrentAlias() const
{
    // An m_curTab of -1, or an index past the tabs, gives null.
    return m_curTab >= 0 && m_curTab < m_tabAliases.size() ? m_tabAliases[m_curTab] : nullptr;
}

void TfrmListAlias::addTab(TzovOpcAlias *aAlias)
{
    // The list and the tab bar are appended together, so index i names the same alias in both.
    m_tabAliases.append(aAlias);
    tcListAlias->addTab(aAlias->Name());
}

void TfrmListAlias::updateDefaultItems()
{
    // The items follow the tab captions; the typed text stays.
    const QString text = cbDefaultOpcAlias->currentText();
    // clear() also empties the edit text, which is why a copy is kept above.
    cbDefaultOpcAlias->clear();
    for (int i = 0; i < tcListAlias->count(); ++i)
        cbDefaultOpcAlias->addItem(tcListAlias->tabText(i));
    cbDefaultOpcAlias->setCurrentText(text);
}

void TfrmListAlias::error(const QString &aText, QWidget *aFocus)
{
    classlib::ui().message(classlib::MessageKind::Error, kCaption, aText, classlib::Buttons::Ok, this);
    if (aFocus)
        aFocus->setFocus();
}

void TfrmListAlias::InitTab(TzovOpcAlias *aAlias)
{
    if (!aAlias)
        return;
    teName->setText(aAlias->Name());
    cbOpcServerName->setCurrentText(aAlias->OpcServerName());
    // A host name means a remote server. remoteServerChanged is called directly because setChecked
    // emits toggled only when the state changes, and the enabled states must follow the new alias
    // either way.
    cbIsRemoteServer->setChecked(!aAlias->HostName().isEmpty());
    remoteServerChanged();
    beHostName->setText(aAlias->HostName());
    cbSeparator->setCurrentText(QString(aAlias->Separator()));
    cbIsAllowWrite->setChecked(aAlias->IsAllowWrite());
    cbIsAutoConnect->setChecked(aAlias->IsAutoConnect());
    // This is set after remoteServerChanged, which always unticks the bridge box; a bridge counts
    // only when there is a host name.
    cbUseBridge->setChecked(aAlias->UseBridge() && !aAlias->HostName().isEmpty());
    useBridgeChanged();
    seBridgePort->setValue(aAlias->BridgePort());
}

void TfrmListAlias::remoteServerChanged()
{
    const bool remote = cbIsRemoteServer->isChecked();
    beHostName->setEnabled(remote);
    beHostNameButton->setEnabled(remote);
    // Every switch unticks the bridge box, whose toggled signal then disables the port; the user
    // must tick the bridge again by hand.
    cbUseBridge->setChecked(false);
    cbUseBridge->setEnabled(remote);
}

void TfrmListAlias::useBridgeChanged()
{
    seBridgePort->setEnabled(cbUseBridge->isChecked());
    lBridgePort->setEnabled(cbUseBridge->isChecked());
}

bool TfrmListAlias::CheckData()
{
    // This is the only check on the fields; the name is checked by checkName.
    if (cbIsRemoteServer->isChecked() && beHostName->text().isEmpty()) {
        error(QStringLiteral("Имя удаленного сервера не задано"), beHostName);
        return false;
    }
    return true;
}

void TfrmListAlias::SaveCurAlias()
{
    TzovOpcAlias *alias = CurrentAlias();
    if (!alias)
        return;
    alias->setName(teName->text());
    alias->setOpcServerName(cbOpcServerName->currentText());
    // When unticked, the alias gets an empty host name, which InitTab reads back as a local
    // server.
    alias->setHostName(cbIsRemoteServer->isChecked() ? beHostName->text() : QString());
    // An emptied separator field keeps the separator the alias had.
    const QString separator = cbSeparator->currentText();
    if (!separator.isEmpty())
        alias->setSeparator(separator.at(0));
    alias->setIsAllowWrite(cbIsAllowWrite->isChecked());
    alias->setIsAutoConnect(cbIsAutoConnect->isChecked());
    alias->setUseBridge(cbUseBridge->isChecked());
    // The spin box's range of 1..65535 fits in quint16.
    alias->setBridgePort(quint16(seBridgePort->value()));
}

bool TfrmListAlias::changeTab(int aIndex)
{
    // The same tab, or an index with no alias, is accepted without saving anything.
    if (aIndex == m_curTab || aIndex < 0 || aIndex >= m_tabAliases.size())
        return true;
    if (!CheckData()) {
        // When refused, the bar goes back to the tab still being edited; the guard keeps that move
        // from calling changeTab again.
        m_inTabChange = true;
        tcListAlias->setCurrentIndex(m_curTab);
        m_inTabChange = false;
        return false;
    }
    // The fields are saved before m_curTab moves, since SaveCurAlias writes into CurrentAlias().
    SaveCurAlias();
    m_curTab = aIndex;
    // After a click the bar already shows aIndex; when called directly, the bar is moved here.
    if (tcListAlias->currentIndex() != aIndex) {
        m_inTabChange = true;
        tcListAlias->setCurrentIndex(aIndex);
        m_inTabChange = false;
    }
    InitTab(CurrentAlias());
    return true;
}

bool TfrmListAlias::checkName(const QString &aName)
{
    if (aName.isEmpty()) {
        error(QStringLiteral("Пустое имя псевдонима не допустимо"), teName);
        return false;
    }
    // Another working alias of that name; the tabs hold the names typed so far.
    for (int i = 0; i < tcListAlias->count(); ++i)
        if (i != m_curTab && tcListAlias->tabText(i).toUpper() == aName.toUpper()) {
            // Names are compared in upper case, so with "Opc1" on another tab, "OPC1" is refused.
            // The current tab's own caption is skipped, so an unchanged name passes.
            error(QStringLiteral("Псевдоним с именем \"%1\" уже существует.").arg(aName), teName);
            return false;
        }
    return true;
}

bool TfrmListAlias::teNameExit()
{
    if (!CurrentAlias())
        return true;
    const QString name = teName->text();
    if (!checkName(name))
        return false;
    // The caption still holds the name from before this edit, since the field is copied into it
    // only here or on OK; the alias object keeps its old name until SaveCurAlias.
    const QString oldName = tcListAlias->tabText(m_curTab);
    tcListAlias->setTabText(m_curTab, name);
    // The default alias follows its rename.
    if (!oldName.isEmpty() && cbDefaultOpcAlias->currentText().toUpper() == oldName.toUpper())
        cbDefaultOpcAlias->setCurrentText(name);
    // The items are rebuilt from the captions, and the default's text, just renamed above, is
    // kept.
    updateDefaultItems();
    return true;
}

void TfrmListAlias::aAddExecute()
{
    // Before the new tab becomes current, the current alias is kept as the tab change does.
    if (CurrentAlias()) {
        // When the current alias is refused, the dialog stays on it and nothing is added.
        if (!CheckData())
            return;
        SaveCurAlias();
    }
    // Both sources count: the working list holds the names as last saved, and the tabs hold the
    // names typed since.
    auto nameTaken = [this](const QString &name) {
        for (int i = 0; i < fListAliasesTmp->Count(); ++i)
            if (fListAliasesTmp->Get(i)->Name().toUpper() == name.toUpper())
                return true;
        for (int i = 0; i < tcListAlias->count(); ++i)
            if (tcListAlias->tabText(i).toUpper() == name.toUpper())
                return true;
        return false;
    };
    // The first free number is taken, counting from 1; with names ending in 1 and 2 taken, n
    // becomes 3.
    int n = 1;
    while (nameTaken(QStringLiteral("Opc псевдоним%1").arg(n)))
        ++n;
    auto alias = new TzovOpcAlias(QStringLiteral("Opc псевдоним%1").arg(n), QStringLiteral("Zov.Model.1"), QString(),
                                  QLatin1Char('\\'), true, true, 2000, 1000, true, false, 2700);
    fListAliasesTmp->Add(alias);
    // Under the guard, the bar's signal does not run changeTab, which would check and save the
    // previous alias a second time; m_curTab is set to the new tab directly.
    m_inTabChange = true;
    addTab(alias);
    m_curTab = int(m_tabAliases.size()) - 1;
    tcListAlias->setCurrentIndex(m_curTab);
    m_inTabChange = false;
    // The new name is appended to the default list without rebuilding it.
    cbDefaultOpcAlias->addItem(alias->Name());
    // This shows the pages when the first alias is added to an empty dialog.
    tabPage->setVisible(true);
    tcListAlias->setVisible(true);
    InitTab(alias);
}

void TfrmListAlias::aDeleteExecute()
{
    TzovOpcAlias *alias = CurrentAlias();
    if (!alias)
        return;
    // The last remaining alias cannot be deleted.
    if (m_tabAliases.size() == 1) {
        error(QStringLiteral("Должен быть определен хотя бы один псевдоним. Удаление невозможно."), nullptr);
        return;
    }
    const QString caption = tcListAlias->tabText(m_curTab);
    if (classlib::ui().message(classlib::MessageKind::Question, kCaption,
                               QStringLiteral("Opc псевдоним \"%1\" будет удален. Продолжить?").arg(caption),
                               classlib::Buttons::YesNo, this) != classlib::Answer::Yes)
        return;
    const int index = m_curTab;
    // removeTab can change the current tab and emit currentChanged; the guard keeps changeTab from
    // saving the fields into another alias.
    m_inTabChange = true;
    m_tabAliases.removeAt(index);
    tcListAlias->removeTab(index);
    m_inTabChange = false;
    // The default's typed text survives the removal of its item, even when it named the deleted
    // alias; OK then refuses it until another alias is chosen.
    const QString text = cbDefaultOpcAlias->currentText();
    // findText matches the caption exactly and case-sensitively by default.
    const int item = cbDefaultOpcAlias->findText(caption);
    if (item >= 0)
        cbDefaultOpcAlias->removeItem(item);
    cbDefaultOpcAlias->setCurrentText(text);
    fListAliasesTmp->Remove(alias);
    // The next tab takes over the index, or the previous tab when the last one went: deleting
    // index 2 of 3 leaves m_curTab at 1.
    m_curTab = qMin(index, int(m_tabAliases.size()) - 1);
    m_inTabChange = true;
    tcListAlias->setCurrentIndex(m_curTab);
    m_inTabChange = false;
    // The deleted alias's fields are not saved; the fields now show the alias at the new index.
    InitTab(CurrentAlias());
}

bool TfrmListAlias::btnOKClick()
{
    const QString defaultName = cbDefaultOpcAlias->currentText();
    if (defaultName.isEmpty()) {
        error(QStringLiteral("Opc псевдоним по умолчанию не определен"), cbDefaultOpcAlias);
        return false;
    }
    // The current alias's name and data are checked here, as a tab change checks its data.
    if (CurrentAlias() && (!checkName(teName->text()) || !CheckData()))
        return false;
    // The tab captions follow the name field only when it is left; OK takes the field as is.
    if (CurrentAlias())
        tcListAlias->setTabText(m_curTab, teName->text());
    // The default is looked up among the captions ignoring case, so it may differ from an alias
    // name in case only; it is stored as typed.
    bool defaultFound = false;
    for (int i = 0; i < tcListAlias->count(); ++i)
        defaultFound = defaultFound || tcListAlias->tabText(i).toUpper() == defaultName.toUpper();
    if (!defaultFound) {
        error(QStringLiteral("Opc псевдоним по умолчанию \"%1\" не найден среди псевдонимов").arg(defaultName),
              cbDefaultOpcAlias);
        return false;
    }
    // The fields are written only after every check has passed; a refused OK leaves the dialog
    // open, with the fields not yet in the working copy.
    SaveCurAlias();
    if (fOpcApplication) {
        fOpcApplication->setDefaultAliasName(defaultName);
        fOpcApplication->ListAliases()->Assign(fListAliasesTmp.get());
        // The browse state is copied after Assign, pairing the aliases by position.
        copyBrowseState(fListAliasesTmp.get(), fOpcApplication->ListAliases());
        fOpcApplication->Modified();
    }
    // done() closes the dialog with mrOk, which ShowListAlias then returns.
    done(mrOk);
    return true;
}

int designer::ShowListAlias(TzovOpcApplication *aOpcApplication, QWidget *aOwner)
{
    TfrmListAlias dialog(aOpcApplication, dialogOwner(aOwner));
    // Any other result, including the 0 of a reject or a window closed by its frame, maps to
    // mrCancel.
    return classlib::execDialog(dialog) == TfrmListAlias::mrOk ? TfrmListAlias::mrOk : TfrmListAlias::mrCancel;
}
