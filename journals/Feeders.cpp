#include "Feeders.h"

#include "CellValues.h"
#include "FeederWindows.h"
#include "TzovTableView.h"

#include "opccore/client/zovOpcItemTag.h"
#include "opccore/client/zovOpcServer.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "shell/ShellHelpers.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTimerEvent>

namespace {
const QString FeedersBranch = QStringLiteral("Присоединения");
} // namespace

TfrmFeeders *GetFeedersForm(QWidget *owner)
{
    // Registered with the services object, from which it drops out when its owner frees it.
    classlib::Services &s = classlib::services();
    TfrmFeeders *list = s.get<TfrmFeeders>();
    if (!list) {
        list = new TfrmFeeders(owner);
        s.set<TfrmFeeders>(list);
    }
    return list;
}

// ---- TConnData ----

DVariant TConnData::value(int column, int) const
{
    switch (column) {
    case 0:
        return DVariant::fromInt(ID);
    case 1:
        return DVariant::fromText(Substation);
    case 2:
        return DVariant::fromText(Connection);
    case 3:
        return DVariant::fromText(Feeder);
    case 4:
        return DVariant::fromText(Voltage);
    default:
        return {};
    }
}

DVariant TConnData::alignment(int column) const
{
    if (column == 0 || column == 4)
        return DVariant::fromInt(Qt::AlignHCenter);
    return {};
}

// ---- TfrmFeeders ----

TfrmFeeders::TfrmFeeders(QWidget *owner)
    // A dialog-type window: X11 window managers keep it above its owner's window (the control
    // form) only for such windows. Not modal.
    : QWidget(owner, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_readList(new TzovOpcListVQTag(true)), m_source(new DVclDataSource(false))
{
    setObjectName(QStringLiteral("frmFeeders"));
    setWindowTitle(QStringLiteral("Список Присоединений"));
    resize(756, 639);
    Button1 = new QPushButton(QStringLiteral("Журнал"), this);
    btnFeederRename = new QPushButton(QStringLiteral("Редактировать название фидера..."), this);
    // At least the designed widths, wider where this machine's font needs it.
    Button1->setMinimumWidth(109);
    Button1->setFixedHeight(33);
    btnFeederRename->setMinimumWidth(217);
    btnFeederRename->setFixedHeight(33);
    zovTableView1 = layOutFeederWindow(this, {Button1, btnFeederRename});
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(btnFeederRename, &QPushButton::clicked, this, [this] { btnFeederRenameClick(); });
    // The menu's row is found again by its connection when an entry is chosen.
    zovTableView1->rowKey = [](const iRecordBase *row) {
        const auto *connection = dynamic_cast<const TConnData *>(row);
        return connection ? connection->ItemName : QString();
    };
    zovTableView1->OnCustomMenuItemClick = [this](TzovTableView *sender, iRecordBase *row, int id, int) {
        if (!row && id == 33 && !sender->menuSubject().row.isEmpty()) {
            classlib::ui().message(classlib::MessageKind::Warning, QStringLiteral("Список Присоединений"),
                                   QStringLiteral("Присоединение уже не в списке: название не изменено."),
                                   classlib::Buttons::Ok, this);
            return;
        }
        zovTableView1CustomMenuItemClick(row, id);
    };
    zovTableView1->OnItemDoubleClick = [this](TzovTableView *, int, iRecordBase *row, bool &process) {
        zovTableView1ItemDoubleClick(row, process);
    };

    zovTableView1->setDataSource(m_source.get());
    m_source->setColumnCount(5);
    const char *const captions[] = {"ID", "Подстанция", "Присоединение", "Фидер", "Напряжение"};
    for (int c = 0; c < 5; ++c)
        m_source->setColumnCaption(c, QString::fromUtf8(captions[c]));
    finishFeederTable(zovTableView1, m_source.get());
    // Hiding, resize modes and widths take effect only on columns the table has built.
    zovTableView1->setColumnHidden(1, true);
    zovTableView1->setColumnResizeMode(3, 1);
    zovTableView1->setColumnWidth(0, 80);
    zovTableView1->setColumnWidth(2, 250);
    zovTableView1->addMenuItem(33, QStringLiteral("Редактировать название Фидера..."));
    m_timerId = startTimer(1000);
}

TfrmFeeders::~TfrmFeeders()
{
    FormClose();
    zovTableView1->setDataSource(nullptr);
}

void TfrmFeeders::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    keepInWorkArea(this);
    FormShow();
}

void TfrmFeeders::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window.
    FormClose();
    hide();
    event->ignore();
}

void TfrmFeeders::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        timerTick();
    else
        QWidget::timerEvent(event);
}

void TfrmFeeders::timerTick()
{
    if (!m_dirty)
        return;
    m_source->dataChanged();
    m_dirty = false;
}

void TfrmFeeders::FormShow()
{
    FormClose();
    TzovOpcServer *server = journalsDefaultAlias();
    if (!server)
        return;
    quint32 count = 0;
    QList<opcda::BrowseElement> elements;
    if (opcda::failed(server->Browse(FeedersBranch, count, elements)))
        elements.clear();
    for (const opcda::BrowseElement &e : elements) {
        bool ok = false;
        const int id = e.name.toInt(&ok);
        if (!ok || id == 0)
            continue;
        QString description;
        for (const opcda::ItemProperty &p : e.properties.properties) {
            if (p.propertyId == 101 && p.error >= 0)
                description = classlib::varToStr(p.value);
        }
        auto tag = std::make_unique<TzovOpcItemTag>();
        auto row = std::make_unique<TConnData>();
        row->ID = id;
        row->ItemName = e.name;
        row->Connection = description;
        m_order.push_back(row.get());
        TzovOpcItemTag *key = tag.get();
        m_rows.emplace(key, std::make_pair(std::move(tag), std::move(row)));
    }
    const QString prefix = FeedersBranch + QLatin1Char('\\');
    for (TConnData *row : m_order) {
        const QString base = prefix + row->ItemName;
        m_readList->Add(new TzovOpcVQTag(base + QStringLiteral("\\Класс напряжения")));
        m_readList->Add(new TzovOpcVQTag(base + QStringLiteral("\\Подстанция")));
        m_readList->Add(new TzovOpcVQTag(base + QStringLiteral("\\Имя")));
    }
    if (!m_order.empty())
        server->ReadListTag(*m_readList);
    m_source->beginUpdate();
    int entry = 0;
    for (TConnData *row : m_order) {
        m_source->addRecord(row, nullptr);
        row->Voltage = classlib::varToStr(m_readList->Get(entry++)->Value());
        row->Substation = classlib::varToStr(m_readList->Get(entry++)->Value());
        row->Connection = classlib::varToStr(m_readList->Get(entry++)->Value());
    }
    for (auto &[key, pair] : m_rows) {
        server->AddItemTag(
            key, prefix + pair.second->ItemName + QStringLiteral("\\Фидер"), 0, nullptr, nullptr,
            [this](TzovOpcItemTag *tag, const classlib::Variant &v, quint16 q, classlib::TDateTime) {
                feederChanged(tag, v, q);
            },
            // The core frees a tag whose item goes; the row then keeps its last name.
            [this](TzovOpcItemTag *tag) {
                auto it = m_rows.find(tag);
                if (it != m_rows.end())
                    (void)it->second.first.release();
            },
            true);
    }
    zovTableView1->setColumnHidden(1, !IsServerTypeOne());
    m_source->endUpdate();
    // The substation shown on a type-1 server has no width of its own yet.
    zovTableView1->fitShownColumns();
}

void TfrmFeeders::feederChanged(TzovOpcItemTag *tag, const classlib::Variant &value, quint16 quality)
{
    auto it = m_rows.find(tag);
    if (it == m_rows.end())
        return;
    if (QualityIsGood(quality))
        it->second.second->Feeder = classlib::varToStr(value);
    m_dirty = true;
}

void TfrmFeeders::FormClose()
{
    m_readList->Clear();
    m_source->beginUpdate();
    m_source->clear();
    m_source->endUpdate();
    // Freeing a row's tag ends its subscription, so reopening starts from none.
    m_rows.clear();
    m_order.clear();
}

void TfrmFeeders::rename(iRecordBase *row)
{
    if (!row)
        return;
    // Owned by the list, which opened it: the keyboard goes back to the list when it closes,
    // so an Alt+F4 meant for the list never reaches the control form's exit question.
    if (!m_rename)
        m_rename = new T_FeederRename(this);
    // The connection's own item, "07" as the server names it where the ID column shows 7.
    const auto *connection = dynamic_cast<const TConnData *>(row);
    const QString name = FeedersBranch + QLatin1Char('\\') +
                         (connection ? connection->ItemName : CellValueToText(GetCellValue(row, 0, 0)));
    m_rename->setOpcName(name);
    // The project's bindings of the dialog's form class fill its labels relative to it.
    if (TzovOpcNaming *naming = opcNaming())
        naming->SetOpcNameForComp(m_rename, name);
    runModal(m_rename);
}

void TfrmFeeders::zovTableView1CustomMenuItemClick(iRecordBase *row, int menuId)
{
    if (menuId == 33)
        rename(row);
}

void TfrmFeeders::zovTableView1ItemDoubleClick(iRecordBase *row, bool &processClick)
{
    processClick = false;
    rename(row);
}

void TfrmFeeders::btnFeederRenameClick()
{
    rename(zovTableView1->currentItem());
}

void TfrmFeeders::Button1Click()
{
    if (!m_journal)
        m_journal = new TfrmFeedersJournal(parentWidget());
    runModal(m_journal);
}
