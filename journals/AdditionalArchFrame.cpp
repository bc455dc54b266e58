/*
 * A toolbar frame with two buttons. One opens the equipment events in the archive window. The
 * other writes the acknowledgement value 4 to a command item of the OPC names bound to the owning
 * window's SVG panels. All OPC and shell access goes through an AckFramePort, so a caller can pass
 * its own; with none, ProgramPort forwards to the program's default alias. The command list is
 * built on the first acknowledgement. ServerNotify, registered in the constructor, batch-reads
 * that list back whenever the alias is connected.
 */
#include "AdditionalArchFrame.h"

#include "ArchForm.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcServer.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/live/zovOpcNaming.h"
#include "shell/ControlPanel.h"
#include "shell/NeighbourServices.h"
#include "shell/ShellHelpers.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QSet>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcAckFrame, "ulv.journals.ackframe", QtWarningMsg)

using namespace classlib;

namespace {

// Appended to each panel OPC name to form the item the acknowledgement is written to; for example,
// the name A\B gives A\B\Команда.
const QString kCommandItem = QStringLiteral("\\Команда");

class ProgramPort final : public AckFramePort {
public:
    bool ensureUserLoggedOn() override { return EnsureUserLoggedOn(); }
    QStringList panelOpcNames(QObject *svgPanel) override
    {
        QStringList names;
        auto *panel = qobject_cast<TzovSvgPanel *>(svgPanel);
        // The list stays empty when the object is not an SVG panel or when no naming service
        // exists.
        if (TzovOpcNaming *naming = opcNaming(); panel && naming)
            naming->GetFullListOpcNamesForSvgPanel(panel, names);
        return names;
    }
    // Null when there is no default-alias port; every caller checks the result before use.
    TzovOpcServer *defaultAlias() override { return defaultAliasPort() ? defaultAliasPort()->defaultAlias() : nullptr; }
    bool isConnected(TzovOpcServer *alias) override { return alias && alias->Connected(); }
    bool readList(TzovOpcServer *alias, TzovOpcListVQTag &list) override
    {
        // Reports only the batch's overall result; the per-entry results stay on the entries for
        // ServerNotify to test.
        return opcda::succeeded(alias->ReadListTag(list));
    }
    void writeList(TzovOpcServer *alias, TzovOpcListVQTag &list) override { alias->WriteListTag(list); }
};

} // namespace

TAdditionalArchFrame::TAdditionalArchFrame(QObject *owner, std::unique_ptr<AckFramePort> port)
    : TFrame(owner), m_port(port ? std::move(port) : std::make_unique<ProgramPort>())
{
    setName(QStringLiteral("AdditionalArchFrame"));
    setBounds(0, 0, 847, 40);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addStretch(1);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("Архивы"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Квитировать"));
    for (QToolButton *b : {SpeedButton2, SpeedButton1}) {
        b->setFont(f);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    // ServerNotify returns at once until buildCommandList has run, because m_commands is null
    // before that.
    RegisterServerNotify(
        this, [this](TzovOpcServer *alias) { ServerNotify(alias); }, false);
}

TAdditionalArchFrame::~TAdditionalArchFrame() = default;

void TAdditionalArchFrame::SpeedButton2Click()
{
    ShowArchive(FormArch, QStringLiteral("..Оборудование"), 10, 0.0);
}

void TAdditionalArchFrame::buildCommandList()
{
    m_commands = std::make_unique<TzovOpcListVQTag>(true);
    // The window is taken from owner() first, with the Qt parent as the fallback.
    QObject *window = owner() ? owner() : parent();
    QSet<QString> seen;
    const ComponentBase *c = componentOf(window);
    if (c) {
        for (QObject *component : c->components()) {
            if (!inheritsClass(component, "TzovSvgPanel"))
                continue;
            for (const QString &name : m_port->panelOpcNames(component)) {
                qCDebug(lcAckFrame).noquote() << "Acknowledge command of" << name;
                // Names containing '%' and names already taken from another panel are skipped, so
                // each command item is listed once; two panels bound to the same name add a single
                // entry.
                if (name.isEmpty() || name.contains(QLatin1Char('%')) || seen.contains(name))
                    continue;
                seen.insert(name);
                m_commands->Add(new TzovOpcVQTag(name + kCommandItem, Variant::fromInt(4), false, 0));
            }
        }
    }
    // Reads the fresh entries back straight away, as a server notification would, so they get
    // their results before the first write.
    ServerNotify(m_port->defaultAlias());
}

void TAdditionalArchFrame::SpeedButton1Click()
{
    // The button stays disabled for the whole click, and the local Enable object re-enables it on
    // every return, including the early one after a refused logon.
    SpeedButton1->setEnabled(false);
    struct Enable {
        QToolButton *b;
        ~Enable() { b->setEnabled(true); }
    } enable{SpeedButton1};
    if (!m_port->ensureUserLoggedOn())
        return;
    CSlowOperationAnimator busy;
    // The list is built on the first click that passes the logon, then kept for the frame's
    // lifetime.
    if (!m_commands)
        buildCommandList();
    // Every entry is the acknowledgement again: a read-back that failed, or one that
    // brought the item's own state, must never be written as a command.
    for (int i = 0; i < m_commands->Count(); ++i) {
        TzovOpcVQTag *entry = (*m_commands)[i];
        entry->setValue(Variant::fromInt(4));
        entry->setQualitySpecified(false);
        entry->setQuality(0);
    }
    // Without a default alias nothing is written, although the entries have already been reset to
    // 4.
    if (TzovOpcServer *alias = m_port->defaultAlias())
        m_port->writeList(alias, *m_commands);
}

void TAdditionalArchFrame::ServerNotify(TzovOpcServer *alias)
{
    if (!m_commands || !alias || !m_port->isConnected(alias))
        return;
    if (!m_port->readList(alias, *m_commands))
        return;
    for (int i = 0; i < m_commands->Count(); ++i) {
        TzovOpcVQTag *entry = (*m_commands)[i];
        // Only entries whose read succeeded are set back to 4. Failed ones keep what the read
        // left, and the next click resets them anyway.
        if (opcda::succeeded(entry->Result()))
            entry->setValue(Variant::fromInt(4));
    }
}
