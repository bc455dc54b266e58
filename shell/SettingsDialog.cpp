/*
 * Builds the settings dialog: a tree of two page names on the left, one page frame per settings
 * group on the right, and OK and cancel buttons at the bottom. Each page copies values from a
 * TSettingsControl into its widgets with showFrom, writes them back with applyTo, and with reset
 * clears its widgets to blanks before showing the object's values again. The dialog works on the
 * object it is given, or on TSettingsControl::Instance(). LoadSettings reloads that object from a
 * file and refreshes both pages. OK applies both pages and then accepts; any other ending makes
 * the pages show the object's values again, so edits that were not applied are dropped.
 */
#include "SettingsDialog.h"

#include "Settings.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace classlib;

namespace {

// Each caption is both a tree item's text and the key choosePage matches against, so changing one
// of these strings changes both uses.
const QString kCommon = QStringLiteral("Общие");
const QString kSync = QStringLiteral("Синхронизация");

// Sets the object name and returns the same widget, so a widget can be created, named and stored
// in a single expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Common page

TCommonSettingsCanvas::TCommonSettingsCanvas(QWidget *owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("CommonSettingsCanvas"));
    auto *layout = new QVBoxLayout(this);

    gbCommon = named(new QGroupBox(QStringLiteral(" Основные "), this), "gbCommon");
    auto *l = new QVBoxLayout(gbCommon);
    m_ChBoxRunExternApps = named(
        new QCheckBox(QStringLiteral(" Контроллировать запущенные внешние модули  (Архивы и Осциллограммы)"), gbCommon),
        "m_ChBoxRunExternApps");
    m_ChBoxCompatibility =
        named(new QCheckBox(QStringLiteral(" Запускать ВЕСК в режиме \"Совместимости названий файлов\""), gbCommon),
              "m_ChBoxCompatibility");
    l->addWidget(m_ChBoxRunExternApps);
    l->addWidget(m_ChBoxCompatibility);
    layout->addWidget(gbCommon);

    m_GroupWorkModeTag = named(new QGroupBox(QStringLiteral(" Режим работы ВЕСКа "), this), "m_GroupWorkModeTag");
    m_CmbBoxSetWorkMode = named(new QComboBox(m_GroupWorkModeTag), "m_CmbBoxSetWorkMode");
    // showFrom and reset choose an entry by its index, so the order of these two items decides
    // which index means which mode.
    m_CmbBoxSetWorkMode->addItems({QStringLiteral("Дистанционный"), QStringLiteral("Местный")});
    (new QVBoxLayout(m_GroupWorkModeTag))->addWidget(m_CmbBoxSetWorkMode);
    layout->addWidget(m_GroupWorkModeTag);

    m_GroupOPCServer = named(new QGroupBox(QStringLiteral("OPC-сервер"), this), "m_GroupOPCServer");
    m_ChBoxUseOpcServer = named(new QCheckBox(QStringLiteral(" Использовать сторонний OPC-сервер"), m_GroupOPCServer),
                                "m_ChBoxUseOpcServer");
    m_EditOPCServerName = named(new QLineEdit(m_GroupOPCServer), "m_EditOPCServerName");
    // Starts disabled to match the unticked OPC checkbox; the click handler and showFrom keep the
    // two in step afterwards.
    m_EditOPCServerName->setEnabled(false);
    auto *lo = new QVBoxLayout(m_GroupOPCServer);
    lo->addWidget(m_ChBoxUseOpcServer);
    lo->addWidget(m_EditOPCServerName);
    layout->addWidget(m_GroupOPCServer);

    m_gbSVG = named(new QGroupBox(QStringLiteral(" ---  Мнемосхема (SVG)  --- "), this), "m_gbSVG");
    m_chboxSvgBlur =
        named(new QCheckBox(QStringLiteral(" Включить эффект \"Размытия\"  (Blur)"), m_gbSVG), "m_chboxSvgBlur");
    m_chboxSvgFontAntialias =
        named(new QCheckBox(QStringLiteral(" Включить \"Сглаживание экранных шрифтов\"  (FontAntialias)"), m_gbSVG),
              "m_chboxSvgFontAntialias");
    auto *ls = new QVBoxLayout(m_gbSVG);
    ls->addWidget(m_chboxSvgBlur);
    ls->addWidget(m_chboxSvgFontAntialias);
    layout->addWidget(m_gbSVG);

    m_MainWindow = named(new QGroupBox(QStringLiteral("Главное окно"), this), "m_MainWindow");
    // This box is inverted: ticked means the top panel is hidden, so showFrom and applyTo both
    // negate MainWindowPanelVisible.
    m_ChBoxPanelVisible =
        named(new QCheckBox(QStringLiteral("Не показывать верхнюю панель"), m_MainWindow), "m_ChBoxPanelVisible");
    m_ChBoxDisableClose =
        named(new QCheckBox(QStringLiteral("Запретить закрытие окна"), m_MainWindow), "m_ChBoxDisableClose");
    m_ChBoxDisableMinimize =
        named(new QCheckBox(QStringLiteral("Запретить сворачивание окна"), m_MainWindow), "m_ChBoxDisableMinimize");
    m_ChBoxDisableMaximize =
        named(new QCheckBox(QStringLiteral("Запретить разворачивание окна"), m_MainWindow), "m_ChBoxDisableMaximize");
    auto *lm = new QVBoxLayout(m_MainWindow);
    for (QCheckBox *b : {m_ChBoxPanelVisible, m_ChBoxDisableClose, m_ChBoxDisableMinimize, m_ChBoxDisableMaximize})
        lm->addWidget(b);
    layout->addWidget(m_MainWindow);
    layout->addStretch();

    // Hidden in the resource and again by the constructor.
    m_GroupWorkModeTag->setVisible(false);
    m_ChBoxRunExternApps->setVisible(false);

    // clicked is emitted only by user action, not by setChecked, so showFrom sets the edit's
    // enabled state itself.
    connect(m_ChBoxUseOpcServer, &QCheckBox::clicked, this,
            [this] { guarded([this] { m_ChBoxUseOpcServerClick(); }); });
}

void TCommonSettingsCanvas::m_ChBoxUseOpcServerClick()
{
    m_EditOPCServerName->setEnabled(m_ChBoxUseOpcServer->isChecked());
}

void TCommonSettingsCanvas::showFrom(const TSettingsControl &s)
{
    m_ChBoxUseOpcServer->setChecked(s.GetUseOPCServer());
    m_EditOPCServerName->setEnabled(s.GetUseOPCServer());
    m_EditOPCServerName->setText(s.GetOPCServerName());
    // Any stored text other than "local" shows as the distance entry. applyTo never reads the
    // combo, so the work mode is only displayed here, never written back.
    m_CmbBoxSetWorkMode->setCurrentIndex(s.IsWorkModeLocal() == 1 ? WorkModeLocal : WorkModeDistance);
    m_ChBoxRunExternApps->setChecked(s.GetRunExternApps());
    m_ChBoxCompatibility->setChecked(s.GetFileNamesCompatibility());
    m_chboxSvgBlur->setChecked(s.GetBlurEnabled());
    m_chboxSvgFontAntialias->setChecked(s.GetFontAntialias());
    m_ChBoxPanelVisible->setChecked(!s.GetMainWindowPanelVisible());
    m_ChBoxDisableClose->setChecked(s.GetMainWindowDisableClose());
    m_ChBoxDisableMinimize->setChecked(s.GetMainWindowDisableMinimize());
    m_ChBoxDisableMaximize->setChecked(s.GetMainWindowDisableMaximize());
}

void TCommonSettingsCanvas::applyTo(TSettingsControl &s) const
{
    s.SetUseOPCServer(m_ChBoxUseOpcServer->isChecked());
    s.SetOPCServerName(m_EditOPCServerName->text());
    s.SetRunExternApps(m_ChBoxRunExternApps->isChecked());
    s.SetFileNamesCompatibility(m_ChBoxCompatibility->isChecked());
    // These two setters change the engine-wide SVG options immediately, when OK is pressed, not
    // when the file is saved.
    s.SetBlurEnabled(m_chboxSvgBlur->isChecked());
    s.SetFontAntialias(m_chboxSvgFontAntialias->isChecked());
    s.SetMainWindowPanelVisible(!m_ChBoxPanelVisible->isChecked());
    s.SetMainWindowDisableClose(m_ChBoxDisableClose->isChecked());
    s.SetMainWindowDisableMinimize(m_ChBoxDisableMinimize->isChecked());
    s.SetMainWindowDisableMaximize(m_ChBoxDisableMaximize->isChecked());
}

void TCommonSettingsCanvas::reset(const TSettingsControl &s)
{
    // Every checkbox on the page is cleared first, hidden ones included; showFrom then sets each
    // of them from s, so the page ends up showing the object's values.
    for (QCheckBox *b : findChildren<QCheckBox *>())
        b->setChecked(false);
    m_EditOPCServerName->clear();
    m_EditOPCServerName->setEnabled(false);
    m_CmbBoxSetWorkMode->setCurrentIndex(WorkModeDistance);
    showFrom(s);
}

// ---------------------------------------------------------------------------------------
// Sync page

TSyncSettingsCanvas::TSyncSettingsCanvas(QWidget *owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("SyncSettingsCanvas"));
    auto *outer = new QVBoxLayout(this);
    m_Tabs = named(new QTabWidget(this), "m_Tabs");
    outer->addWidget(m_Tabs);
    // Created without a parent; addTab on the next line places it inside the tab widget.
    m_TabSyncDirectories = named(new QWidget, "m_TabSyncDirectories");
    m_Tabs->addTab(m_TabSyncDirectories, QStringLiteral("Синхронизация папок"));
    auto *tab = new QVBoxLayout(m_TabSyncDirectories);

    m_ChBoxDirsSync =
        named(new QCheckBox(QStringLiteral("Включить синхронизацию папок"), m_TabSyncDirectories), "m_ChBoxDirsSync");
    tab->addWidget(m_ChBoxDirsSync);
    m_ShapeBackground = named(new QFrame(m_TabSyncDirectories), "m_ShapeBackground");
    m_ShapeBackground->setFrameShape(QFrame::Box);
    tab->addWidget(m_ShapeBackground);
    auto *body = new QVBoxLayout(m_ShapeBackground);

    // Builds one path group from a first radio button, a manual-path radio button, an edit and a
    // browse button, and stores each widget through the reference parameters. Only the first radio
    // button's caption varies; the second one always reads as the manual choice.
    auto group = [&](QGroupBox *&box, const char *name, const QString &caption, QRadioButton *&first,
                     const char *firstName, const QString &firstCaption, QRadioButton *&second, const char *secondName,
                     QLineEdit *&edit, const char *editName, QPushButton *&button, const char *buttonName) {
        box = named(new QGroupBox(caption, m_ShapeBackground), name);
        first = named(new QRadioButton(firstCaption, box), firstName);
        second = named(new QRadioButton(QStringLiteral("Указать путь"), box), secondName);
        edit = named(new QLineEdit(box), editName);
        button = named(new QPushButton(QStringLiteral("..."), box), buttonName);
        auto *l = new QVBoxLayout(box);
        l->addWidget(first);
        l->addWidget(second);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(button);
        l->addLayout(row);
        body->addWidget(box);
    };
    group(m_GroupLocalDir, "m_GroupLocalDir", QStringLiteral("Путь до локальной папки"), m_RdBtnUseProjectDir,
          "m_RdBtnUseProjectDir", QStringLiteral("Использовать папку проекта"), m_RdBtnSetLocalPath,
          "m_RdBtnSetLocalPath", m_EditLocalDir, "m_EditLocalDir", m_BtnLocalDir, "m_BtnLocalDir");
    group(m_GroupRemoteDir, "m_GroupRemoteDir", QStringLiteral("Путь до удалённой папки"), m_RdBtnTakePathFromModel,
          "m_RdBtnTakePathFromModel", QStringLiteral("Извлечь из модели"), m_RdBtnSetRemotePath, "m_RdBtnSetRemotePath",
          m_EditRemoteDir, "m_EditRemoteDir", m_BtnRemoteDir, "m_BtnRemoteDir");

    m_LabelSyncPeriod =
        named(new QLabel(QStringLiteral("Период синхронизации(чч:мм:сс)"), m_ShapeBackground), "m_LabelSyncPeriod");
    m_SyncPeriodPicker = named(new QTimeEdit(m_ShapeBackground), "m_SyncPeriodPicker");
    // The picker holds a time of day shown as hours, minutes and seconds, so a period must be
    // shorter than one day.
    m_SyncPeriodPicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_ChBoxSyncSubfolders =
        named(new QCheckBox(QStringLiteral("Синхронизировать подпапки"), m_ShapeBackground), "m_ChBoxSyncSubfolders");
    m_ChBoxSyncSubfolders->setToolTip(QStringLiteral("Необходимо ли синхронизировать всё дерево папок"));
    m_LblMask = named(new QLabel(QStringLiteral("Маска"), m_ShapeBackground), "m_LblMask");
    m_EditMask = named(new QLineEdit(QStringLiteral("*"), m_ShapeBackground), "m_EditMask");
    m_EditMask->setToolTip(QStringLiteral("Фильтр отбора файлов(для синх-ии всех файлов в папке нужно указать *)."));
    auto *period = new QHBoxLayout;
    period->addWidget(m_LabelSyncPeriod);
    period->addWidget(m_SyncPeriodPicker);
    body->addLayout(period);
    body->addWidget(m_ChBoxSyncSubfolders);
    auto *mask = new QHBoxLayout;
    mask->addWidget(m_LblMask);
    mask->addWidget(m_EditMask);
    body->addLayout(mask);
    tab->addStretch();

    // rule only refreshes which edits and browse buttons are enabled; the sync checkbox handler
    // also enables the whole block and recolours the frame before running the same update.
    auto rule = [this] { guarded([this] { updatePathControls(); }); };
    connect(m_ChBoxDirsSync, &QCheckBox::clicked, this, [this] {
        guarded([this] {
            setSyncControlsEnabled(m_ChBoxDirsSync->isChecked());
            setBackground(m_ChBoxDirsSync->isChecked());
            updatePathControls();
        });
    });
    // Both radio buttons of each group are connected, because clicking either one changes whether
    // that group's edit and button are live.
    for (QRadioButton *b : {m_RdBtnSetLocalPath, m_RdBtnSetRemotePath, m_RdBtnUseProjectDir, m_RdBtnTakePathFromModel})
        connect(b, &QRadioButton::clicked, this, rule);
    connect(m_BtnLocalDir, &QPushButton::clicked, this, [this] { guarded([this] { m_BtnLocalDirClick(); }); });
    connect(m_BtnRemoteDir, &QPushButton::clicked, this, [this] { guarded([this] { m_BtnRemoteDirClick(); }); });
    // The frame starts in the inactive colour to match the sync checkbox, which starts unticked.
    setBackground(false);
}

void TSyncSettingsCanvas::setBackground(bool active)
{
    m_backgroundActive = active;
    QPalette p = m_ShapeBackground->palette();
    // Only the frame's text colour changes: black while sync is on, grey while it is off.
    p.setColor(QPalette::WindowText, active ? Qt::black : QColor(0xC0, 0xC0, 0xC0));
    m_ShapeBackground->setPalette(p);
}

void TSyncSettingsCanvas::setSyncControlsEnabled(bool on)
{
    // The sync checkbox itself is not in this list, so it stays usable; the two edits are left to
    // updatePathControls, which also needs the radio state.
    const QList<QWidget *> controls = {
        m_LabelSyncPeriod,   m_GroupLocalDir,          m_GroupRemoteDir,      m_RdBtnUseProjectDir,
        m_RdBtnSetLocalPath, m_RdBtnTakePathFromModel, m_RdBtnSetRemotePath,  m_BtnLocalDir,
        m_BtnRemoteDir,      m_SyncPeriodPicker,       m_ChBoxSyncSubfolders, m_LblMask,
        m_EditMask};
    for (QWidget *w : controls)
        w->setEnabled(on);
}

void TSyncSettingsCanvas::updatePathControls()
{
    // An edit and its button are live only while sync is on and that group's manual radio button
    // is chosen. For example, with sync on and the project folder chosen, the local edit stays
    // disabled even if it holds a path.
    const bool sync = m_ChBoxDirsSync->isChecked();
    const bool local = sync && m_RdBtnSetLocalPath->isChecked();
    const bool remote = sync && m_RdBtnSetRemotePath->isChecked();
    m_EditLocalDir->setEnabled(local);
    m_BtnLocalDir->setEnabled(local);
    m_EditRemoteDir->setEnabled(remote);
    m_BtnRemoteDir->setEnabled(remote);
}

void TSyncSettingsCanvas::showFrom(const TSettingsControl &s)
{
    const bool on = s.GetSyncEnabled();
    // setChecked does not emit clicked, so the colour and the enabling that the click handler
    // would apply are set here directly.
    m_ChBoxDirsSync->setChecked(on);
    setBackground(on);
    setSyncControlsEnabled(on);
    (s.GetLocalDirMode() == 1 ? m_RdBtnSetLocalPath : m_RdBtnUseProjectDir)->setChecked(true);
    (s.GetRemoteDirMode() == 1 ? m_RdBtnSetRemotePath : m_RdBtnTakePathFromModel)->setChecked(true);
    m_EditLocalDir->setText(s.GetPathToLocalDir());
    m_EditRemoteDir->setText(s.GetPathToRemoteDir());
    TDateTime period = 0;
    // The period text parses to a count of days; its fractional part times 86 400 000 gives
    // milliseconds, taken modulo one day. For example, "00:05:00" is 5/1440 ≈ 0.003472 of a day,
    // which gives 300 000 ms and shows as 00:05:00. A text that does not parse leaves the picker
    // unchanged.
    if (tryStrToTime(s.GetSyncPeriod(), period)) {
        const double fraction = period - std::floor(period);
        m_SyncPeriodPicker->setTime(QTime(0, 0).addMSecs(int(std::lround(fraction * 86400000.0)) % 86400000));
    }
    m_ChBoxSyncSubfolders->setChecked(s.GetSyncSubfolders());
    m_EditMask->setText(s.GetFileFilterMask());
    // Runs last because it reads the sync checkbox and the radio buttons set above.
    updatePathControls();
}

void TSyncSettingsCanvas::applyTo(TSettingsControl &s) const
{
    s.SetSyncEnabled(m_ChBoxDirsSync->isChecked());
    s.SetLocalDirMode(m_RdBtnSetLocalPath->isChecked() ? 1 : 0);
    s.SetPathToLocalDir(m_EditLocalDir->text());
    s.SetRemoteDirMode(m_RdBtnSetRemotePath->isChecked() ? 1 : 0);
    s.SetPathToRemoteDir(m_EditRemoteDir->text());
    const QTime t = m_SyncPeriodPicker->time();
    // Milliseconds since midnight divided by 86 400 000 give the fraction of a day that timeToStr
    // formats; 00:05:00 gives 300 000 / 86 400 000. If that text does not parse back,
    // SetSyncPeriod keeps the old period.
    s.SetSyncPeriod(timeToStr(t.msecsSinceStartOfDay() / 86400000.0));
    s.SetSyncSubfolders(m_ChBoxSyncSubfolders->isChecked());
    // An all-blank mask is refused by the setter, so the previous mask stays in the object even
    // though the edit shows blanks.
    s.SetFileFilterMask(m_EditMask->text());
}

void TSyncSettingsCanvas::reset(const TSettingsControl &s)
{
    m_ChBoxDirsSync->setChecked(false);
    setBackground(false);
    setSyncControlsEnabled(false);
    m_RdBtnUseProjectDir->setChecked(true);
    m_RdBtnTakePathFromModel->setChecked(true);
    m_EditLocalDir->clear();
    m_EditRemoteDir->clear();
    TDateTime period = 0;
    if (tryStrToTime(TSettingsControl::GetDefaultSyncPeriod(), period))
        m_SyncPeriodPicker->setTime(QTime(0, 0).addMSecs(int(std::lround(period * 86400000.0))));
    m_ChBoxSyncSubfolders->setChecked(false);
    m_EditMask->setText(TSettingsControl::GetDefaultFileFilterMask());
    updatePathControls();
    // showFrom overwrites every widget set above, except the period picker when the stored period
    // does not parse; the default period then stays on screen.
    showFrom(s);
}

void TSyncSettingsCanvas::m_BtnLocalDirClick()
{
    const QString dir = ui().existingDirectory(QStringLiteral("Выберите папку"), QString(), this);
    // An empty result leaves the edit as it was, so any path already typed is not erased.
    if (!dir.isEmpty())
        m_EditLocalDir->setText(dir);
}

void TSyncSettingsCanvas::m_BtnRemoteDirClick()
{
    const QString dir = ui().existingDirectory(QStringLiteral("Выберите папку"), QString(), this);
    if (!dir.isEmpty())
        m_EditRemoteDir->setText(dir);
}

// ---------------------------------------------------------------------------------------
// The dialog

TDlgSettings::TDlgSettings(QWidget *owner, TSettingsControl *settings)
    : QDialog(owner), m_settings(settings ? settings : &TSettingsControl::Instance())
{
    // m_settings is chosen in the initializer: with a null settings argument, the dialog edits
    // TSettingsControl::Instance(), and every page call below goes to that one object.
    setObjectName(QStringLiteral("DlgSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    resize(831, 557);
    // The editor keeps one dialog for every opening.
    classlib::keepPlaceBetweenShowings(*this);

    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top, 1);
    m_ChooseSettings = named(new QTreeWidget(this), "m_ChooseSettings");
    m_ChooseSettings->setFixedWidth(193);
    m_ChooseSettings->header()->hide();
    m_ChooseSettings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only these two items exist; choosePage matches their texts against kCommon and kSync to pick
    // a page.
    m_ChooseSettings->addTopLevelItem(new QTreeWidgetItem(QStringList{kCommon}));
    m_ChooseSettings->addTopLevelItem(new QTreeWidgetItem(QStringList{kSync}));
    top->addWidget(m_ChooseSettings);
    m_PanelCurrentSettings = named(new QFrame(this), "m_PanelCurrentSettings");
    auto *pages = new QVBoxLayout(m_PanelCurrentSettings);
    top->addWidget(m_PanelCurrentSettings, 1);

    m_PanelBottom = named(new QFrame(this), "m_PanelBottom");
    m_PanelBottom->setFixedHeight(40);
    auto *bottom = new QHBoxLayout(m_PanelBottom);
    bottom->addStretch();
    m_BtnApplySettings = named(new QPushButton(QStringLiteral("OK"), m_PanelBottom), "m_BtnApplySettings");
    m_BtnCancel = named(new QPushButton(QStringLiteral("Отмена"), m_PanelBottom), "m_BtnCancel");
    bottom->addWidget(m_BtnApplySettings);
    bottom->addWidget(m_BtnCancel);
    outer->addWidget(m_PanelBottom);

    // Both pages sit in one layout inside the right-hand frame; only one is visible at a time, and
    // m_current tracks which.
    m_common = new TCommonSettingsCanvas(m_PanelCurrentSettings);
    m_sync = new TSyncSettingsCanvas(m_PanelCurrentSettings);
    pages->addWidget(m_common);
    pages->addWidget(m_sync);
    // Both pages are hidden first and then the common page is shown, so the dialog opens on the
    // first page with m_current matching it.
    m_common->hide();
    m_sync->hide();
    m_common->show();
    m_current = m_common;

    connect(m_BtnApplySettings, &QPushButton::clicked, this,
            [this] { guarded([this] { m_BtnApplySettingsClick(); }); });
    connect(m_BtnCancel, &QPushButton::clicked, this, [this] { guarded([this] { m_BtnCancelClick(); }); });
    connect(m_ChooseSettings, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { guarded([&] { choosePage(item); }); });
}

void TDlgSettings::LoadSettings(const QString &path)
{
    // Load never throws, so both pages are refreshed even after a failed read, showing whatever
    // values the object kept.
    m_settings->Load(path);
    m_common->showFrom(*m_settings);
    m_sync->showFrom(*m_settings);
}

void TDlgSettings::ResetPages()
{
    // Each page clears its widgets and then shows the object's current values; the object itself
    // is not changed.
    m_common->reset(*m_settings);
    m_sync->reset(*m_settings);
}

void TDlgSettings::m_BtnApplySettingsClick()
{
    // The common page is applied before the sync page, and both before accept. Nothing here writes
    // the settings file; the values change only in the object.
    m_common->applyTo(*m_settings);
    m_sync->applyTo(*m_settings);
    accept();
}

void TDlgSettings::m_BtnCancelClick()
{
    reject();
}

void TDlgSettings::done(int result)
{
    // QDialog::done runs first and closes the dialog; the pages are then refreshed while hidden,
    // so the next showing starts from the object's values.
    QDialog::done(result);
    // However the dialog ends without OK (Отмена, Esc, the frame's close button), the edits
    // not applied are dropped: the pages show the object's values again.
    if (result != Accepted) {
        m_common->showFrom(*m_settings);
        m_sync->showFrom(*m_settings);
    }
}

void TDlgSettings::choosePage(QTreeWidgetItem *item)
{
    // A null or disabled item is ignored, and the page on view stays as it is.
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    // The current page is hidden before the text is matched. An unknown text therefore leaves no
    // page visible and shows the message, while m_current still points at the hidden page.
    if (m_current)
        m_current->hide();
    const QString text = item->text(0);
    if (text == kCommon) {
        m_common->show();
        m_current = m_common;
    } else if (text == kSync) {
        m_sync->show();
        m_current = m_sync;
    } else {
        ui().showMessage(MessageKind::Information, QString(),
                         QStringLiteral("Ошибка: не найден фрейм настроек для выбранного элемента!!!"));
    }
}
