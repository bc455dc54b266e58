#include "FeederRename.h"

#include "FeederWindows.h"
#include "TzovTableView.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/client/zovOpcVQTag.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Fonts.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/WidgetUiServices.h"
#include "shell/ControlPanel.h"
#include "shell/ShellHelpers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcFeeders, "ulv.journals.feeders", QtWarningMsg)

namespace {

const QString JournalItem = QStringLiteral("Присоединения\\Журнал_переименования_фидеров");
constexpr int JournalEntries = 50;
constexpr int RenameWrites = 5;
constexpr int RenamePauseMs = 300;

// Blanks and control characters at both ends.
QString trimmed(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b].isSpace() || text[b].category() == QChar::Other_Control))
        ++b;
    while (e > b && (text[e - 1].isSpace() || text[e - 1].category() == QChar::Other_Control))
        --e;
    return text.mid(b, e - b);
}

// The server writes Russian dates whatever this machine's locale is.
bool parseJournalDate(const QString &text, classlib::TDateTime &result)
{
    static const char *const formats[] = {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy h:mm:ss", "dd.MM.yyyy hh:mm",
                                          "dd.MM.yyyy h:mm",     "dd.MM.yyyy",         "dd.MM.yy hh:mm:ss",
                                          "dd.MM.yy h:mm:ss",    "dd.MM.yy hh:mm",     "dd.MM.yy"};
    const QString t = text.simplified();
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (!dt.isValid())
            continue;
        if (QLatin1String(f).contains(QLatin1String("yy")) && !QLatin1String(f).contains(QLatin1String("yyyy")))
            dt = dt.addYears(100 * (dt.date().year() < 1950 ? 1 : 0));
        result = classlib::qDateTimeToDateTime(dt);
        return true;
    }
    return false;
}

} // namespace

TzovOpcServer *journalsDefaultAlias()
{
    DefaultAliasPort *port = defaultAliasPort();
    return port ? port->defaultAlias() : nullptr;
}

// ---- stFeederLog ----

void stFeederLog::reset()
{
    DateTime = 0;
    ID = -1;
    OldName.clear();
    NewName.clear();
    Substation.clear();
    Connection.clear();
    Dispatcher.clear();
}

DVariant stFeederLog::value(int column, int) const
{
    switch (column) {
    case 0:
        return DVariant::fromInt(Number);
    case 1:
        return DVariant::fromDateTime(DateTime);
    case 2:
        return DVariant::fromInt(ID);
    case 3:
        return DVariant::fromText(Substation);
    case 4:
        return DVariant::fromText(Connection);
    case 5:
        return DVariant::fromText(OldName);
    case 6:
        return DVariant::fromText(NewName);
    case 7:
        return DVariant::fromText(Dispatcher);
    default:
        return {};
    }
}

DVariant WhiteTextRecord::textColor(int) const
{
    return DVariant::fromColor(ColorToWidgetRgb(classlib::clWhite));
}

DVariant WhiteTextRecord::font(int) const
{
    FontInfo info;
    InitFontInfo(info, 0);
    return createFont(info);
}

DVariant stFeederLog::alignment(int column) const
{
    if (column <= 3 || column == 7)
        return DVariant::fromInt(Qt::AlignHCenter);
    return {};
}

bool ParseFeederLog(stFeederLog &row, const QString &text)
{
    if (text.isEmpty())
        return false;
    row.reset();
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = trimmed(raw);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString value = colon < 0 ? QString() : trimmed(line.mid(colon + 1));
        switch (line.at(0).unicode()) {
        case 0x0414: { // Д
            classlib::TDateTime date = 0;
            if (!parseJournalDate(value, date))
                qCWarning(lcFeeders) << "rename journal: date not understood:" << value;
            row.DateTime = date;
            break;
        }
        case 0x0421:
            row.OldName = value;
            break; // С
        case 0x041D:
            row.NewName = value;
            break; // Н
        case 0x041F:
            row.Substation = value;
            break; // П
        case 'I': {
            const qsizetype open = value.indexOf(QLatin1Char('['));
            const qsizetype close = value.indexOf(QLatin1Char(']'));
            bool ok = false;
            int id = -1;
            if (open >= 0 && close > open)
                id = value.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
            if (ok) {
                row.ID = id;
                row.Connection = value.mid(close + 2);
            } else {
                // No number in brackets: the ID of an earlier line stays.
                row.Connection = value;
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// ---- T_FeederRename ----

void FeederNameEdit::setBoundText(const QString &text)
{
    if (hold && hold(text))
        return;
    setText(text);
}

T_FeederRename::T_FeederRename(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("_FeederRename"));
    setWindowTitle(QStringLiteral("Переименование фидера"));
    setFixedHeight(176);
    setMinimumWidth(560);
    resize(603, 176);
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(QStringLiteral("#Panel1 { background: white; }"));
    auto *panelLayout = new QHBoxLayout(panel);
    // The feeder's picture at the left, whole and centred in its place.
    Image1 = new QLabel(panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(85, 81);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(style()
                          ->standardIcon(QStyle::SP_DriveNetIcon)
                          .pixmap(QSize(81, 81))
                          .scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    panelLayout->addWidget(Image1, 0, Qt::AlignVCenter);
    auto *grid = new QVBoxLayout;
    panelLayout->addLayout(grid, 1);
    lbl_object = new QLabel(QStringLiteral("Присоединение:"), panel);
    lbl_object->setObjectName(QStringLiteral("lbl_object"));
    lbl_object->setVisible(false);
    lbl_Connection = new QLabel(panel);
    lbl_Connection->setObjectName(QStringLiteral("lbl_Connection"));
    lbl_Connection->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    Label1 = new QLabel(QStringLiteral("Фидер:"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *nameEdit = new FeederNameEdit(panel);
    // Another workstation's rename does not overwrite what the operator typed here: the
    // label that shows the server's current name follows it, so a save is an informed one.
    nameEdit->hold = [this](const QString &text) {
        if (!m_edited || !isVisible())
            return false;
        if (text != m_boundText)
            qCInfo(lcFeeders) << "feeder name" << m_opcName << "changed on the server while typed here:" << text;
        m_boundText = text;
        return true;
    };
    edit_Feeder = nameEdit;
    edit_Feeder->setObjectName(QStringLiteral("edit_Feeder"));
    for (QWidget *w : {static_cast<QWidget *>(lbl_object), static_cast<QWidget *>(lbl_Connection),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(edit_Feeder)})
        grid->addWidget(w);
    layout->addWidget(panel);
    // The buttons' pictures, 24 by 24: 0 save, 1 apply, 2 undo, 3 close.
    images = new TImageList(this);
    images->setObjectName(QStringLiteral("images"));
    images->setWidth(24);
    images->setHeight(24);
    QList<QImage> pictures;
    for (QStyle::StandardPixmap p : {QStyle::SP_DialogSaveButton, QStyle::SP_DialogApplyButton,
                                     QStyle::SP_DialogResetButton, QStyle::SP_DialogCloseButton})
        pictures << style()->standardIcon(p).pixmap(QSize(24, 24)).toImage();
    images->setImages(pictures);
    auto *buttons = new QHBoxLayout;
    btn_on = new QPushButton(QStringLiteral("Сохранить"), this);
    btn_on->setObjectName(QStringLiteral("btn_on"));
    btn_cancel = new QPushButton(QStringLiteral("Закрыть"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    const std::pair<QPushButton *, int> pictured[] = {{btn_on, 0}, {btn_cancel, 3}};
    for (const auto &[button, index] : pictured) {
        button->setIcon(QIcon(images->image(index)));
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(classlib::tahomaFont(16));
    }
    btn_on->setMinimumHeight(37);
    btn_cancel->setMinimumHeight(37);
    // Enter saves what was typed; closing never is the default.
    btn_on->setDefault(true);
    btn_cancel->setAutoDefault(false);
    buttons->addWidget(btn_on, 340);
    buttons->addStretch(1);
    buttons->addWidget(btn_cancel, 207);
    layout->addLayout(buttons);
    connect(btn_on, &QPushButton::clicked, this, [this] { btn_onClick(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Only the operator's typing counts: the bindings' filling of the field is no change.
    connect(edit_Feeder, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    // setText clears the modified flag, typing sets it.
    connect(edit_Feeder, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (edit_Feeder->isModified())
            return;
        m_boundText = text;
    });
    // The bindings fill the field when the item's value comes, which over the bridge, or on a
    // later opening, is after the dialog is shown, and setting the text (the same one too)
    // leaves the cursor at its end: the name is selected again, so that what the operator
    // types replaces it rather than being added to it. Once the operator has touched the
    // field, the cursor is the operator's.
    auto reselect = [this] {
        if (!m_touched && isVisible() && edit_Feeder->selectedText() != edit_Feeder->text())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_touched && isVisible() && edit_Feeder->selectedText() != edit_Feeder->text())
                        edit_Feeder->selectAll();
                },
                Qt::QueuedConnection);
    };
    connect(edit_Feeder, &QLineEdit::selectionChanged, this, reselect);
    connect(edit_Feeder, &QLineEdit::cursorPositionChanged, this, reselect);
    edit_Feeder->installEventFilter(this);
    m_defer = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    m_logon = [] { return EnsureUserLoggedOn(); };
}

void T_FeederRename::setOpcName(const QString &opcName)
{
    if (opcName != m_opcName)
        endSave();
    m_opcName = opcName;
}

void T_FeederRename::btn_onClick()
{
    if (m_saving)
        return;
    const QString name = edit_Feeder->text().trimmed();
    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("Название фидера не может быть пустым. Введите название.");
    else if (name.size() > FeederNameMaxLength)
        refusal = QStringLiteral("Название фидера длиннее %1 знаков (введено %2). Сократите название.")
                      .arg(FeederNameMaxLength)
                      .arg(name.size());
    if (!refusal.isEmpty()) {
        classlib::ui().message(classlib::MessageKind::Warning, QStringLiteral("Сохранение названия"), refusal,
                               classlib::Buttons::Ok, this);
        edit_Feeder->setFocus();
        return;
    }
    start({m_opcName, name});
}

void T_FeederRename::reject()
{
    // A cancel by the program (a termination signal) asks nothing: nobody is there to answer.
    if (m_edited && !classlib::closingModalsAsCancelled() &&
        classlib::ui().message(classlib::MessageKind::Question, QStringLiteral("Переименование фидера"),
                               QStringLiteral("Введённое название фидера не сохранено.\n\n"
                                              "Закрыть окно без сохранения?"),
                               classlib::Buttons::YesNoDefaultNo, this) != classlib::Answer::Yes)
        return;
    // The dialog is shown again on the same connection, whose bindings then set nothing new:
    // the dropped name must not come back as if it were the feeder's.
    if (m_edited)
        edit_Feeder->setText(m_boundText);
    m_edited = false;
    QDialog::reject();
}

bool T_FeederRename::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_Feeder) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
            m_touched = true;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void T_FeederRename::showEvent(QShowEvent *event)
{
    m_edited = false;
    m_touched = false;
    // The operator comes to type the new name.
    edit_Feeder->setFocus();
    edit_Feeder->selectAll();
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        placeOverOpener(this);
        keepInWorkArea(this);
        // Shown again at the same spot, the dialog gets no move from the window manager: its
        // frame as Qt tells it (what keepInWorkArea and the boxes it owns go by) is taken
        // again once it is framed.
        classlib::followFrame(this);
    }
}

void T_FeederRename::start(const Save &save)
{
    m_saving = true;
    btn_on->setEnabled(false);
    attempt(save, 1, ++m_chain);
}

void T_FeederRename::attempt(const Save &save, int number, quint64 chain)
{
    TzovOpcServer *server = journalsDefaultAlias();
    if (!server) {
        finish();
        return;
    }
    const classlib::Variant value = classlib::Variant::fromString(save.text);
    auto *alias = dynamic_cast<TzovOpcAlias *>(server);
    bool explained = false;
    const qint32 result = alias ? alias->WriteToTagItemResult(save.target, value, false, 0, &explained)
                                : server->WriteToTag(save.target, value, false, 0);
    // A deferred step of a chain that was ended (closed, retargeted) does nothing.
    auto later = [this, chain](std::function<void(T_FeederRename *)> step) {
        QPointer<T_FeederRename> self(this);
        m_defer(RenamePauseMs, [self, chain, step = std::move(step)] {
            if (self && self->m_saving && self->m_chain == chain)
                step(self);
        });
    };
    if (result == FeederRemoteUnreachable) {
        if (number < RenameWrites) {
            later([save, number, chain](T_FeederRename *self) { self->attempt(save, number + 1, chain); });
            return;
        }
        // The fifth answer 55 also gets its pause before the question.
        later([save, chain](T_FeederRename *self) {
            QPointer<T_FeederRename> guard(self);
            const classlib::Answer a = classlib::ui().message(
                classlib::MessageKind::Error, QStringLiteral("Сохранение названия"),
                QStringLiteral("Невозмонжо сохранить новое имя фидера т.к. удаленный сервер недоступен."),
                classlib::Buttons::RetryCancel, self);
            if (!guard || guard->m_chain != chain)
                return;
            guard->finish();
            // Retry writes what was confirmed, to where it was confirmed.
            if (a == classlib::Answer::Retry)
                guard->start(save);
        });
        return;
    }
    finish();
    if (result < 0) {
        // A failed write is no success: the operator keeps the dialog and the typed name. A
        // refusal the alias has explained already gets no second box.
        qCWarning(lcFeeders) << "feeder rename of" << save.target << "failed:" << Qt::hex << result;
        // Refused because nobody is logged on: the operator logs on here, with the dialog
        // and the typed name kept, and the name is written then.
        if (explained) {
            WorkstationUsers *users = workstationUsers();
            if (users && !users->Logged() && m_logon && m_logon() && users->Logged())
                start(save);
            return;
        }
        classlib::ui().message(classlib::MessageKind::Error, QStringLiteral("Сохранение названия"),
                               QStringLiteral("Не удалось сохранить новое имя фидера (код ошибки 0x%1).")
                                   .arg(quint32(result), 8, 16, QLatin1Char('0')),
                               classlib::Buttons::Ok, this);
        return;
    }
    m_edited = false;
    // The written name is the feeder's now, whenever the bindings come to say so.
    m_boundText = save.text;
    accept();
}

void T_FeederRename::finish()
{
    m_saving = false;
    btn_on->setEnabled(true);
}

void T_FeederRename::endSave()
{
    if (!m_saving)
        return;
    ++m_chain;
    finish();
}

void T_FeederRename::done(int result)
{
    endSave();
    QDialog::done(result);
}

void T_FeederRename::hideEvent(QHideEvent *event)
{
    endSave();
    QDialog::hideEvent(event);
}

// ---- TfrmFeedersJournal ----

TfrmFeedersJournal::TfrmFeedersJournal(QWidget *owner) : QDialog(owner), m_readList(new TzovOpcListVQTag(true))
{
    setObjectName(QStringLiteral("frmFeedersJournal"));
    setWindowTitle(QStringLiteral("Журнал переименования Фидеров"));
    resize(853, 643);
    btnExport = new QPushButton(QStringLiteral("Экспорт журнала"), this);
    Button3 = new QPushButton(QStringLiteral("Закрыть"), this);
    // At least the designed widths, wider where this machine's font needs it.
    btnExport->setMinimumWidth(139);
    btnExport->setFixedHeight(35);
    Button3->setMinimumWidth(113);
    Button3->setFixedHeight(35);
    zovTableView1 = layOutFeederWindow(this, {btnExport, Button3});
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { reject(); });

    subscribeTrigger();
    for (int i = 1; i <= JournalEntries; ++i) {
        m_rows.push_back(std::make_unique<stFeederLog>(i));
        m_readList->Add(new TzovOpcVQTag(JournalItem + QStringLiteral("\\Log") + QString::number(i)));
    }
    m_source = std::make_unique<DVclDataSource>(false);
    zovTableView1->setDataSource(m_source.get());
    m_source->setColumnCount(8);
    const char *const captions[] = {"№",          "Дата/Время", "ID",       "Подстанция", "Присоединение",
                                    "Старое имя", "Новое имя",  "Диспетчер"};
    for (int c = 0; c < 8; ++c)
        m_source->setColumnCaption(c, QString::fromUtf8(captions[c]));
    finishFeederTable(zovTableView1, m_source.get());
    // The old and the new name take the width they need: split between them, what the
    // fixed columns leave cuts both.
    zovTableView1->setColumnResizeMode(5, QHeaderView::ResizeToContents);
    zovTableView1->setColumnResizeMode(6, QHeaderView::ResizeToContents);
    const int widths[][2] = {{0, 45}, {1, 135}, {2, 50}, {3, 150}, {4, 200}, {7, 150}};
    for (const auto &w : widths)
        zovTableView1->setColumnWidth(w[0], w[1]);
    zovTableView1->setColumnHidden(3, !IsServerTypeOne());
}

TfrmFeedersJournal::~TfrmFeedersJournal()
{
    // The table lets go of the rows before they go.
    m_trigger.reset();
    if (m_source)
        m_source->clear();
    zovTableView1->setDataSource(nullptr);
}

void TfrmFeedersJournal::subscribeTrigger()
{
    TzovOpcServer *server = journalsDefaultAlias();
    if (!server)
        return;
    m_trigger = std::make_unique<TzovOpcItemTag>();
    server->AddItemTag(
        m_trigger.get(), JournalItem, 0, nullptr, nullptr,
        [this](TzovOpcItemTag *, const classlib::Variant &, quint16, classlib::TDateTime) {
            TzovOpcServer *alias = journalsDefaultAlias();
            if (isVisible() && alias && alias->Connected())
                refresh();
        },
        [this](TzovOpcItemTag *) { (void)m_trigger.release(); }, true);
}

void TfrmFeedersJournal::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        keepInWorkArea(this);
    refresh();
}

void TfrmFeedersJournal::refresh()
{
    TzovOpcServer *server = journalsDefaultAlias();
    if (!server || opcda::failed(server->ReadListTag(*m_readList)))
        return;
    zovTableView1->setColumnHidden(3, !IsServerTypeOne());
    m_source->beginUpdate();
    m_source->clear();
    for (int i = 0; i < JournalEntries; ++i) {
        TzovOpcVQTag *entry = m_readList->Get(i);
        if (entry->Result() < 0)
            continue;
        stFeederLog &row = *m_rows[size_t(i)];
        if (ParseFeederLog(row, classlib::varToStr(entry->Value())))
            m_source->addRecord(&row, nullptr);
    }
    m_source->endUpdate();
}

void TfrmFeedersJournal::btnExportClick()
{
    zovTableView1->exportData(QString(), TzovTableView::ExportFormat(0), true);
}
