/*
 * Builds and fills the two signal information windows. TfrmSignalInfo's constructor lays out fixed
 * panels of caption and value labels, a hidden strip of up to five signal tabs and two "ТУ"
 * columns of panels. ShowSignalInfo and FillSignalTabs reset the tabs, and FillSignalFromModel
 * writes what the station model knows into the value labels. The OPC naming is then bound to the
 * window so that bindings call the Q_INVOKABLE user functions, which restack panels, format the
 * state text or adjust quality. TfrmExprSignalInfo is filled by FillExprSignalInfo and then runs
 * its own modal loop; clicking its title hides it and opens the full window for the same bound
 * name.
 */
#include "model/ui/uSignalInfo.h"

#include "model/ModelTables.h"
#include "model/ui/StationModelWiring.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcQuality.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/VariantText.h"
#include "shell/ShellHelpers.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace classlib;

namespace {

// Height of each "ТУ" panel, and so the step between stacked panels; each column is made three
// panels high.
constexpr int kPanelHeight = 166;
// Marks the labels whose captions are values (placeholders until a signal is shown).
const char *const kValueLabel = "ulvValueLabel";

// The signal tabs' strip: each tab painted in its own colour (kept as the tab's data), so
// the page shown stands out from the others.
class ColouredTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Paints each visible tab as shape, colour fill, then label. Drawing the label last keeps the
    // text above the fill.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            QStyleOptionTab option;
            initStyleOption(&option, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            const QVariant colour = tabData(i);
            // Tabs with no data keep the style's own look. The fill is inset 2 px on the left, top
            // and right but not at the bottom, so the shape's border stays visible.
            if (colour.isValid())
                painter.fillRect(option.rect.adjusted(2, 2, -2, 0), colorToQColor(TColor(colour.toUInt())));
            painter.drawControl(QStyle::CE_TabBarTabLabel, option);
        }
    }
};

// Every label is owned by the form, so findComponent and components() reach it. A label created
// with an empty name stays unnamed, which is how caption labels are kept out of lookups by name.
// The size is fixed at 220×17.
TLabel *makeLabel(QObject *owner, QWidget *parent, const QString &name, const QString &caption, int x, int y)
{
    auto *label = new TLabel(owner);
    if (!name.isEmpty())
        label->setName(name);
    label->setParentControl(parent);
    label->setCaption(caption);
    label->setBounds(x, y, 220, 17);
    return label;
}

TPanel *makePanel(QObject *owner, QWidget *parent, const QString &name, int x, int y, int w, int h)
{
    auto *panel = new TPanel(owner);
    panel->setName(name);
    panel->setParentControl(parent);
    panel->setShowCaption(false);
    panel->setBounds(x, y, w, h);
    return panel;
}

// A panel of captions with their value labels, one row each.
struct Row {
    // Text of the caption label at the left of the row.
    const char *caption;
    // Object name of the value label that bindings and FillSignalFromModel address.
    const char *value;
};

// Rows are 22 px apart from top, with captions at x 8 and value labels at x 200. For example, five
// rows from 8 sit at 8, 30, 52, 74 and 96. Each value label is marked with kValueLabel so that
// valueLabels() finds it and FillSignalFromModel can clear it.
void fillRows(QObject *owner, QWidget *panel, std::initializer_list<Row> rows, int top = 8)
{
    int y = top;
    for (const Row &r : rows) {
        makeLabel(owner, panel, QString(), QString::fromUtf8(r.caption), 8, y);
        makeLabel(owner, panel, QString::fromLatin1(r.value), QStringLiteral("Группа:"), 200, y)
            ->setProperty(kValueLabel, true);
        y += 22;
    }
}

// Puts a window that is about to show where the operator sees all of it: centred on the
// screen of the active window (or the primary one), and never with its title bar above the
// top of the screen's free area.
void placeOnScreen(QWidget *window)
{
    const QWidget *active = QApplication::activeWindow();
    // The active window's screen is taken only when that window is a different one; otherwise the
    // primary screen is used. With no screen at all the window is left where it is.
    QScreen *screen = active && active != window ? active->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before its first showing the frame is unknown; a title bar and a thin border stand
    // for it.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The frame margins are the distances between the frame and client rectangles on each side.
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (frame == client) {
        const int border = 4;
        margins = QMargins(border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border,
                           border, border);
    }
    const QSize outer = client.size().grownBy(margins);
    // Centres the framed size within the free area. max(0, …) keeps the frame's left and top edges
    // inside the area when the window is larger. For example, an area 1920 wide and an outer width
    // of 1000 give x = left + 460, while an outer width of 2000 gives x = left.
    const int x = area.left() + std::max(0, (area.width() - outer.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - outer.height()) / 2);
    // setGeometry takes the client rectangle, so the margins are added back to the frame's corner.
    window->setGeometry(x + margins.left(), y + margins.top(), client.width(), client.height());
}

// Returns the decimal text of the value converted to VT_I4, with ok true. If the conversion fails
// it returns the value's plain text with ok false.
QString integerText(const Variant &value, bool &ok)
{
    Variant converted;
    ok = changeType(value, VT_I4, converted, formatSettings());
    return ok ? QString::number(converted.toInt64()) : changeTypeToString(value);
}

} // namespace

// ---- TfrmSignalInfo ----

TfrmSignalInfo::TfrmSignalInfo(QObject *owner) : TForm(owner)
{
    setName(QStringLiteral("frmSignalInfo"));
    setCaption(QStringLiteral("Инфо о сигнале"));
    setBorderIcons(TBorderIcons(biSystemMenu | biMaximize));
    setClientWidth(992);
    setClientHeight(610);

    // An info-coloured strip across the top holding the global number, the type and the parameter
    // base number.
    auto *top = makePanel(this, this, QStringLiteral("Panel1"), 0, 0, 992, 30);
    top->setColor(clInfoBk);
    makeLabel(this, top, QString(), QStringLiteral("Глоб. номер:"), 8, 6);
    makeLabel(this, top, QStringLiteral("lblGlobal"), QStringLiteral("49999"), 100, 6)->setProperty(kValueLabel, true);
    makeLabel(this, top, QString(), QStringLiteral("Тип:"), 260, 6);
    makeLabel(this, top, QStringLiteral("lblType"), QStringLiteral("Аналог"), 300, 6)->setProperty(kValueLabel, true);
    makeLabel(this, top, QString(), QStringLiteral("Номер в базе параметров:"), 480, 6);
    makeLabel(this, top, QStringLiteral("lblBaseParam"), QStringLiteral("Номер"), 680, 6)
        ->setProperty(kValueLabel, true);

    // Five tabs, all hidden, and the strip itself hidden. FillSignalTabs decides which ones show,
    // so at most five names get a tab.
    m_topTabs = new ColouredTabBar(this);
    m_topTabs->setObjectName(QStringLiteral("cxTopPageControl"));
    m_topTabs->setGeometry(0, 30, 992, 26);
    for (int i = 1; i <= 5; ++i) {
        m_topTabs->addTab(QStringLiteral("Tab%1").arg(i));
        m_topTabs->setTabVisible(i - 1, false);
    }
    m_topTabs->hide();
    // Every change of the current tab re-fills the window for that tab's name. FillSignalTabs
    // blocks this signal when it resets the index.
    connect(m_topTabs, &QTabBar::currentChanged, this, [this](int index) { cxTopPageControlPageChanging(index); });

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("cxPageControl1"));
    m_pages->setGeometry(0, 56, 992, 554);
    auto *signalPage = new QWidget;
    signalPage->setObjectName(QStringLiteral("cxTabSheet1"));
    m_pages->addTab(signalPage, QStringLiteral("Сигнал"));
    auto *p2 = makePanel(this, signalPage, QStringLiteral("Panel2"), 0, 0, 490, 130);
    fillRows(this, p2,
             {{"Присоединение:", "lbConnection"},
              {"Группа:", "lbGroup"},
              {"Название:", "labelName"},
              {"Краткое имя:", "lbShortName"},
              {"Класс напряжения:", "labelUClass"}});
    auto *p3 = makePanel(this, signalPage, QStringLiteral("Panel3"), 494, 0, 490, 260);
    fillRows(this, p3,
             {{"Контроллер:", "labelUnit"},
              {"Модуль:", "lbModule"},
              {"Параметр:", "lbModuleParam"},
              {"Статус:", "label_ModuleStatus"},
              {"Ед. измерения:", "labelUnits"}});
    auto *dp = new QTabWidget(p3);
    dp->setObjectName(QStringLiteral("cxPageControl2"));
    dp->setGeometry(4, 124, 480, 130);
    auto *dpOn = new QWidget;
    auto *dpOff = new QWidget;
    dp->addTab(dpOn, QStringLiteral("DP - Вкл"));
    dp->addTab(dpOff, QStringLiteral("DP - Откл "));
    fillRows(this, dpOn,
             {{"Контроллер:", "lbDP_Unit_ON"},
              {"Модуль:", "lbDP_Module_ON"},
              {"Параметр:", "lbDP_Param_ON"},
              {"Статус:", "lbDP_Status_ON"}},
             4);
    fillRows(this, dpOff,
             {{"Контроллер:", "lbDP_Unit_OFF"},
              {"Модуль:", "lbDP_Module_OFF"},
              {"Параметр:", "lbDP_Param_OFF"},
              {"Статус:", "lbDP_Status_OFF"}},
             4);
    auto *p5 = makePanel(this, signalPage, QStringLiteral("Panel5"), 0, 134, 490, 126);
    fillRows(this, p5,
             {{"Состояние:", "labelState"},
              {"Аварийное:", "labelAlarm"},
              {"Класс тревоги:", "lbAlarmClass"},
              {"Тип тревоги:", "labelAlarmType"},
              {"Наличие ТУ:", "labelHasTU"}});
    // A placeholder only, since FillSignalFromModel clears every value label and then writes this
    // one.
    label(QStringLiteral("labelAlarmType"))->setCaption(QStringLiteral("Всегда при изменении"));
    auto *p6 = makePanel(this, signalPage, QStringLiteral("Panel6"), 0, 264, 490, 126);
    fillRows(this, p6,
             {{"Ручное ведение:", "labelHandle"},
              {"Ремонт:", "lbRepair"},
              {"ТУ Заблокировано:", "lblTU_Blocked"},
              {"Тип причины блокировки ТУ:", "labelBlockType"},
              {"Блокировки сняты:", "lbTU_Unbloked"}});
    auto *p4 = makePanel(this, signalPage, QStringLiteral("Panel4"), 494, 264, 490, 126);
    fillRows(this, p4,
             {{"Верхняя Аварийн. граница:", "labelHAlarm"},
              {"Верхняя Предупр. граница:", "labelHWarn"},
              {"Нижняя  Предупр. граница:", "labelLWarn"},
              {"Нижняя  Аварийн. граница:", "labelLAlarm"}});
    auto *p7 = makePanel(this, signalPage, QStringLiteral("Panel7"), 0, 394, 984, 60);
    fillRows(this, p7, {{"Формула:", "labFormula"}, {"Тип формулы:", "labFormulaType"}});

    auto *tuPage = new QWidget;
    tuPage->setObjectName(QStringLiteral("cxTabSheet2"));
    m_pages->addTab(tuPage, QStringLiteral("ТУ (Управление)"));
    auto makeColumn = [&](int x) {
        auto *scroll = new QScrollArea(tuPage);
        scroll->setGeometry(x, 0, 490, 520);
        auto *column = new QWidget;
        // Sized for three panels; arrangeColumn later restacks the panels inside it.
        column->resize(470, 3 * kPanelHeight);
        scroll->setWidget(column);
        return column;
    };
    m_leftColumn = makeColumn(0);
    m_rightColumn = makeColumn(494);
    // One "ТУ" panel: the column it goes in, its object name, its title, the suffix of its value
    // labels' names, and its initial top.
    struct TuPanel {
        bool left;
        const char *name;
        const char *title;
        const char *suffix;
        int top;
    };
    const TuPanel tu[] = {
        {true, "Panel_ON", "ВКЛ  (Включить)", "ON", 0},
        {true, "Panel_OnChoise", "Выбор_ВКЛ  (Выбор Включить)", "ON_Choise", kPanelHeight},
        {true, "Panel_TEST", "ТЕСТ  (Тест)", "TEST", 2 * kPanelHeight},
        {false, "Panel_OFF", "ОТКЛ  (Отключить)", "OFF", 0},
        {false, "Panel_OffChoise", "Выбор ОТКЛ  (Выбор Отключить)", "OFF_Choise", kPanelHeight},
    };
    for (const TuPanel &t : tu) {
        // The panel's initial Top sets its place in the column; columnOrder sorts by it.
        auto *panel = makePanel(this, t.left ? m_leftColumn : m_rightColumn, QString::fromLatin1(t.name), 0, t.top, 470,
                                kPanelHeight);
        auto *title = makeLabel(this, panel, QString(), QString::fromUtf8(t.title), 8, 6);
        title->setColor(clCream);
        const QString s = QString::fromLatin1(t.suffix);
        int y = 34;
        for (const char *caption : {"Модуль:", "Параметр:", "Статус:"}) {
            makeLabel(this, panel, QString(), QString::fromUtf8(caption), 8, y);
            y += 22;
        }
        // Value labels are named by prefix plus suffix, for example "lb_Module_ON" or
        // "lb_Status_OFF_Choise", which is how bindings tell the panels apart.
        makeLabel(this, panel, QStringLiteral("lb_Module_") + s, QStringLiteral("Группа:"), 200, 34)
            ->setProperty(kValueLabel, true);
        makeLabel(this, panel, QStringLiteral("lb_Param_") + s, QStringLiteral("Группа:"), 200, 56)
            ->setProperty(kValueLabel, true);
        makeLabel(this, panel, QStringLiteral("lb_Status_") + s, QStringLiteral("Группа:"), 200, 78)
            ->setProperty(kValueLabel, true);
    }
}

// Collects the form-owned labels carrying the kValueLabel mark. Caption labels are never marked,
// so they are not included.
QList<TLabel *> TfrmSignalInfo::valueLabels() const
{
    QList<TLabel *> labels;
    for (QObject *owned : components()) {
        auto *label = qobject_cast<TLabel *>(owned);
        if (label && label->property(kValueLabel).toBool())
            labels.append(label);
    }
    return labels;
}

TControl *TfrmSignalInfo::control(const QString &name) const
{
    // Returns null when no component has the name or when it is not a control.
    return qobject_cast<TControl *>(findComponent(name));
}

QList<TPanel *> TfrmSignalInfo::columnOrder(bool left) const
{
    QList<TPanel *> panels;
    // Only TPanel children of the column widget are taken. stable_sort keeps child order among
    // panels with equal Top.
    for (QObject *child : (left ? m_leftColumn : m_rightColumn)->children()) {
        if (auto *panel = qobject_cast<TPanel *>(child))
            panels.append(panel);
    }
    std::stable_sort(panels.begin(), panels.end(), [](TPanel *a, TPanel *b) { return a->top() < b->top(); });
    return panels;
}

// Panels of a column stack from the top in the order of their Top, as top-aligned panels do.
void TfrmSignalInfo::arrangeColumn(bool left)
{
    // Restacks the panels with no gaps from 0. For example, three panels of height 166 end up with
    // Top values of 0, 166 and 332.
    int y = 0;
    for (TPanel *panel : columnOrder(left)) {
        panel->setTop(y);
        y += panel->height();
    }
}

void TfrmSignalInfo::moveInColumn(bool left, const QString &first, const QString &last)
{
    // Top values of -1 and 999999 sort the first panel before every other and the last one after
    // every other. Any panel in between keeps its relative order, and arrangeColumn then reassigns
    // all the Top values.
    control(first)->setTop(-1);
    control(last)->setTop(999999);
    arrangeColumn(left);
}

void TfrmSignalInfo::ON_MoveUP(const QString &, TzovOpcListParUserFunc *, int, bool, bool, Variant &, quint16 &, bool &)
{
    // Every argument of the binding is ignored. In the left column Panel_ON goes first and
    // Panel_TEST last, with Panel_OnChoise between them.
    moveInColumn(true, QStringLiteral("Panel_ON"), QStringLiteral("Panel_TEST"));
}

void TfrmSignalInfo::OFF_MoveUP(const QString &, TzovOpcListParUserFunc *, int, bool, bool, Variant &, quint16 &,
                                bool &)
{
    // The right column holds only two panels, so the result is Panel_OFF above Panel_OffChoise.
    moveInColumn(false, QStringLiteral("Panel_OFF"), QStringLiteral("Panel_OffChoise"));
}

void TfrmSignalInfo::TEST_MoveDown(const QString &, TzovOpcListParUserFunc *, int, bool, bool, Variant &, quint16 &,
                                   bool &)
{
    // Restacks the left column with exactly the same order as ON_MoveUP.
    moveInColumn(true, QStringLiteral("Panel_ON"), QStringLiteral("Panel_TEST"));
}

void TfrmSignalInfo::PrintState(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc, int,
                                bool, bool, Variant &aValue, quint16 &, bool &aSetProperties)
{
    // The binding is told to apply the properties even when the undefined text is returned.
    aSetProperties = true;
    TzovOpcNaming *naming = opcNaming();
    // Needs naming with a default alias and at least two parameters, the first holding the text
    // and the second the state. Otherwise the undefined state text is given.
    if (!naming || !naming->DefaultAlias() || !aListParUserFunc || aListParUserFunc->Count() < 2) {
        aValue = Variant::fromString(UndefinedSignalState());
        return;
    }
    aValue = Variant::fromString(
        FormatSignalState(aFullRelativeOpcName, aListParUserFunc->Get(0)->Value(), aListParUserFunc->Get(1)->Value()));
}

void TfrmSignalInfo::SetAlarmColor(const QString &, TzovOpcListParUserFunc *, int, bool, bool, Variant &,
                                   quint16 &aQuality, bool &aSetProperties)
{
    // Bad quality that carries a low or high limit flag is passed to QualitySetGood. Other
    // qualities are left as they are, and the properties are applied in every case.
    if (QualityIsBad(aQuality) && (QualityGetLimitLow(aQuality) || QualityGetLimitHigh(aQuality)))
        QualitySetGood(aQuality);
    aSetProperties = true;
}

void TfrmSignalInfo::cxTopPageControlPageChanging(int newIndex)
{
    // Every tab is reset to clBtnFace first, so only the new current tab stands out. It is
    // coloured only when there are names to show.
    for (int i = 0; i < m_topTabs->count(); ++i)
        m_topTabs->setTabData(i, uint(clBtnFace));
    if (newIndex >= 0 && !m_opcNames.isEmpty())
        m_topTabs->setTabData(newIndex, uint(clInfoBk));
    m_topTabs->update();
    // -1 means no current tab; the colours are still reset in that case.
    if (newIndex < 0)
        return;
    TzovOpcNaming *naming = opcNaming();
    // An index beyond the names list does nothing more. Otherwise the labels are refilled from the
    // model before the naming binds the window to that name.
    if (newIndex < m_opcNames.size() && naming) {
        FillSignalFromModel(this, m_opcNames[newIndex]);
        naming->SetOpcNameForComp(this, m_opcNames[newIndex]);
    }
}

TColor TfrmSignalInfo::topTabColor(int index) const
{
    const QVariant colour = m_topTabs->tabData(index);
    // Tabs that have never been coloured report clBtnFace.
    return colour.isValid() ? TColor(colour.toUInt()) : clBtnFace;
}

QString UndefinedSignalState()
{
    // Matches what FormatSignalState returns for empty text.
    return QStringLiteral("@Неопределенное     [Undef]");
}

QString FormatSignalState(const QString &opcName, const Variant &text, const Variant &state)
{
    QString t = changeTypeToString(text);
    bool numberOk = false;
    const qint32 number = opcName.trimmed().toInt(&numberOk);
    // A name that is not an integer, or a number not in the model, leaves signal null, so the
    // double-point rule cannot apply.
    const model::stSignal *signal = numberOk ? model::FindSignalByGlobalNo(number) : nullptr;
    bool stateOk = false;
    QString code = integerText(state, stateOk);
    // States that are not integers keep their plain text as the code. States 0 and 1 become "0|1"
    // and "1|0" only for a double-point signal of the model; otherwise they stay "0" or "1". For
    // example, text "Вкл", state 1 and a DP signal give "Вкл     [1|0]", and state 5 gives "[5]".
    if (stateOk) {
        const qint64 s = code.toLongLong();
        if ((s == 0 || s == 1) && signal && signal->IsDP)
            code = s == 0 ? QStringLiteral("0|1") : QStringLiteral("1|0");
        else if (s == 2)
            code = QStringLiteral("0|0");
        else if (s == 3)
            code = QStringLiteral("1|1");
    }
    // Blank text overrides any code, giving the same string as UndefinedSignalState.
    if (t.trimmed().isEmpty()) {
        t = QStringLiteral("@Неопределенное");
        code = QStringLiteral("Undef");
    }
    return QStringLiteral("%1     [%2]").arg(t, code);
}

void FillSignalTabs(TfrmSignalInfo *window, const QStringList *names)
{
    // Stores its own copy of the list; a null pointer stores an empty one.
    window->setOpcNames(names ? *names : QStringList());
    QTabBar *tabs = window->topTabs();
    const QStringList &list = window->opcNames();
    DefaultAliasPort *port = defaultAliasPort();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabVisible(i, false);
        // Hidden tabs stay hidden when there is no name for them or no port.
        if (i >= list.size() || !port)
            continue;
        Variant value;
        // A tab shows only when reading the name's global number succeeds with a result of 0 or
        // more. Its caption becomes that number's text.
        if (port->readFromTag(list[i] + QStringLiteral("\\Глобальный_номер"), value) >= 0) {
            tabs->setTabText(i, changeTypeToString(value));
            tabs->setTabVisible(i, true);
        }
    }
    tabs->setVisible(list.size() > 1);
    // The blocker stops the reset of the current index from calling cxTopPageControlPageChanging,
    // so no refill or rebinding happens here.
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(0);
}

void FillSignalFromModel(TfrmSignalInfo *window, const QString &opcName)
{
    bool numberOk = false;
    const qint32 number = opcName.trimmed().toInt(&numberOk);
    // The OPC name is taken as a global number after trimming. Anything else, or a number the
    // model does not know, leaves every entry empty except lblGlobal.
    const model::stSignal *signal = numberOk ? model::FindSignalByGlobalNo(number) : nullptr;
    const model::stConnection *connection = signal ? signal->Connection : nullptr;
    auto yesNo = [](bool v) { return v ? QStringLiteral("Да") : QStringLiteral("Нет"); };
    QString type;
    if (signal) {
        // Signals with units count as analog and those without as discrete; a general signal gets
        // ", обобщенный" added.
        type = signal->Units.isEmpty() ? QStringLiteral("Дискрет") : QStringLiteral("Аналог");
        if (signal->IsGeneral)
            type += QStringLiteral(", обобщенный");
    }
    // What the model holds; every other value label starts empty, and the bindings then put
    // in what the server publishes.
    const std::pair<const char *, QString> known[] = {
        {"lblGlobal", signal ? QString::number(signal->GlobalNo) : opcName.trimmed()},
        {"lblType", type},
        {"lblBaseParam", signal && signal->DicId ? QString::number(signal->DicId) : QString()},
        {"lbConnection", connection ? connection->DispName : QString()},
        {"lbGroup", signal ? signal->SubGroup : QString()},
        {"labelName", signal ? signal->Name : QString()},
        {"lbShortName", signal ? signal->ShortName : QString()},
        {"labelUClass", connection ? connection->U : QString()},
        {"labelUnit", signal ? QString::number(signal->UnitNum) : QString()},
        {"lbModule", signal ? QString::number(signal->DeviceNum) : QString()},
        {"lbModuleParam", signal ? signal->DeviceChannelName : QString()},
        {"labelUnits", signal ? signal->Units : QString()},
        {"labelAlarm", signal ? yesNo(signal->Apts) : QString()},
        {"lbAlarmClass", signal ? QString::number(signal->AlarmClass) : QString()},
        {"labelAlarmType", signal ? QString::number(signal->AlarmType) : QString()},
        {"labelHasTU", signal ? yesNo(signal->TUExists) : QString()},
        {"labFormula", signal ? signal->GeneralExpr : QString()},
        {"labFormulaType", signal && signal->IsGeneral ? QString::number(signal->ExprType) : QString()},
    };
    // Clearing comes before writing, so that value labels not listed in known lose both their
    // placeholder and the previous signal's values.
    for (TLabel *label : window->valueLabels())
        label->setCaption(QString());
    for (const auto &[name, text] : known) {
        // Names with no matching label are skipped.
        if (TLabel *label = window->label(QString::fromLatin1(name)))
            label->setCaption(text);
    }
}

void ShowSignalInfo(TfrmSignalInfo *window, const QString &opcName)
{
    if (!window)
        return;
    // An empty list hides every tab and the strip itself.
    FillSignalTabs(window, nullptr);
    FillSignalFromModel(window, opcName);
    if (TzovOpcNaming *naming = opcNaming())
        naming->SetOpcNameForComp(window, opcName);
    // Placed when it appears; while it shows it stays where the operator moved it.
    if (!window->isVisible())
        placeOnScreen(window);
    // raise and activateWindow bring an already open window to the front.
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- TfrmExprSignalInfo ----

TfrmExprSignalInfo::TfrmExprSignalInfo(QObject *owner) : TForm(owner)
{
    setName(QStringLiteral("frmExprSignalInfo"));
    setCaption(QStringLiteral("Информация о сигнале"));
    // No border icons. The window flags below still give a title bar with a close button.
    setBorderIcons(TBorderIcons());
    // A title with its close button, which cancels as "Закрыть" does.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setClientWidth(495);
    setPosition(poScreenCenter);
    constraints()->setProperty("MinWidth", 495);
    setMinimumWidth(495);
    // The fixed height is kExprSignalInfoHeight, 225, which leaves room for the 182 px panel and
    // the button at 190 to 215.
    setFixedHeight(kExprSignalInfoHeight);
    auto *panel = makePanel(this, this, QStringLiteral("Panel1"), 0, 0, 495, 182);
    panel->setColor(clWhite);
    auto *title =
        makeLabel(this, panel, QStringLiteral("lbl_signalName"), QStringLiteral("Сигнал  \"нет названия\""), 8, 8);
    title->setBounds(8, 8, 475, 20);
    title->font()->setColor(clNavy);
    title->font()->setStyle(TFont::TFontStyles(TFont::fsBold | TFont::fsUnderline));
    title->setCursor(Qt::PointingHandCursor);
    // The click runs the Q_INVOKABLE method of that name. btn_cancel is wired the same way below.
    title->setEventHandler(QStringLiteral("OnClick"), QStringLiteral("lbl_signalNameClick"));
    makeLabel(this, panel, QString(), QStringLiteral("Дата/Время:"), 8, 40);
    makeLabel(this, panel, QStringLiteral("lbl_DateTime"), QString(), 120, 40);
    makeLabel(this, panel, QStringLiteral("lbl_ConditionD"), QStringLiteral("Состояние:"), 8, 70);
    makeLabel(this, panel, QStringLiteral("lbl_ValueInfoD"), QStringLiteral("Неопределенность"), 120, 70);
    makeLabel(this, panel, QStringLiteral("lbl_ConditionA"), QStringLiteral("Значение:"), 8, 100);
    makeLabel(this, panel, QStringLiteral("lbl_ValueInfoA"), QStringLiteral("Неопределенность"), 120, 100);
    auto *close = new TButton(this);
    close->setName(QStringLiteral("btn_cancel"));
    close->setParentControl(this);
    close->setCaption(QStringLiteral("Закрыть"));
    close->setBounds(404, 190, 80, 25);
    close->setEventHandler(QStringLiteral("OnClick"), QStringLiteral("btn_cancelClick"));
}

TLabel *TfrmExprSignalInfo::label(const QString &name) const
{
    // Returns null for an unknown name or a component that is not a label.
    return qobject_cast<TLabel *>(findComponent(name));
}

void TfrmExprSignalInfo::btn_cancelClick()
{
    // Hiding ends the loop in showModal.
    hide();
}

void TfrmExprSignalInfo::lbl_signalNameClick()
{
    TzovOpcNaming *naming = opcNaming();
    // The bound name is read before hiding. Without a naming object the full window opens for an
    // empty name.
    const QString name = naming ? naming->GetOpcNameOverComp(this) : QString();
    // The small window is modal: it closes first, so that the full one is not opened beneath
    // it and blocked by it.
    hide();
    ShowSignalInfo(model::EnsureSignalInfoWindow(), name);
}

void TfrmExprSignalInfo::showModal()
{
    // Application-modal, so the other windows take no input while it shows.
    setWindowModality(Qt::ApplicationModal);
    placeOnScreen(this);
    show();
    QEventLoop loop;
    // Runs a local event loop that waits for events rather than spinning. showModal returns only
    // once the window has been hidden.
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void SetLabelBackground(TLabel *label, bool opaque, TColor colour)
{
    // The colour and the transparency are kept as properties so that LabelStyleColor can read them
    // back.
    label->setProperty("StyleColor", QVariant::fromValue(quint32(colour)));
    label->setProperty("Transparent", !opaque);
    // A label with its parent's colour paints no background of its own.
    if (opaque)
        label->setColor(colour);
    else
        label->setParentColor(true);
    label->update();
}

TColor LabelStyleColor(const TLabel *label)
{
    // A label never passed to SetLabelBackground has no such property, and the invalid variant
    // converts to 0.
    return TColor(label->property("StyleColor").value<quint32>());
}

QString FormatSignalTime(TDateTime time)
{
    static const char *const months[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                         "июл", "авг", "сен", "окт", "ноя", "дек"};
    const QDateTime dt = dateTimeToQDateTime(time);
    const QDate d = dt.date();
    // The day is padded to two digits and the year to four. The month indexes the table by month −
    // 1, so month 1 gives "янв". Milliseconds are always shown.
    return QStringLiteral("%1 %2 %3   %4")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(months[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(dt.time().toString(QStringLiteral("hh:mm:ss.zzz")));
}

void FillExprSignalInfo(TfrmExprSignalInfo *window, const QString &title, const QString &valueText,
                        const QString &stateText, TDateTime time, bool analog, bool bad, bool repair)
{
    // Discrete signals show the D pair of labels and analog signals the A pair; the unused pair is
    // hidden.
    window->label(QStringLiteral("lbl_ConditionD"))->setVisible(!analog);
    window->label(QStringLiteral("lbl_ValueInfoD"))->setVisible(!analog);
    window->label(QStringLiteral("lbl_ConditionA"))->setVisible(analog);
    window->label(QStringLiteral("lbl_ValueInfoA"))->setVisible(analog);
    window->label(QStringLiteral("lbl_signalName"))->setCaption(title);
    // In repair both the time and the value text are left empty.
    window->label(QStringLiteral("lbl_DateTime"))->setCaption(repair ? QString() : FormatSignalTime(time));
    TLabel *value = window->label(analog ? QStringLiteral("lbl_ValueInfoA") : QStringLiteral("lbl_ValueInfoD"));
    QString text;
    if (!repair)
        text = analog && !valueText.isEmpty() ? valueText + QStringLiteral("  ") + stateText : stateText;
    value->setCaption(text);
    // A bad value gets an opaque yellow background. Otherwise the label is transparent, keeping
    // white as its style colour.
    SetLabelBackground(value, bad, bad ? clYellow : clWhite);
}

void ShowExprSignalInfo(TfrmExprSignalInfo *window, const QString &title, const QString &valueText,
                        const QString &stateText, TDateTime time, bool analog, bool bad, bool repair)
{
    FillExprSignalInfo(window, title, valueText, stateText, time, analog, bad, repair);
    // Blocks until the window is hidden by "Закрыть" or by the title click.
    window->showModal();
}
