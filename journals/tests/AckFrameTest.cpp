/*
 * Tests the acknowledgement frame through a fake OPC port that answers log-on, panel names and
 * connection state, fills each read-back item with its own state (item 0 failing), and records
 * every written batch as text. Nothing may be written while the user is not logged on. Once logged
 * on, one batch sets 4 on each distinct "\Команда" item of both panels' names, leaving out the
 * template and empty names. A server notification reads the items back again, and the next
 * acknowledgement still writes the same batch without quality.
 */
#include "JournalsFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "journals/AdditionalArchFrame.h"
#include "opccore/client/zovOpcVQTag.h"
#include "platform/classlib/VariantText.h"
#include "shell/ShellHelpers.h"

#include <QMap>
#include <QToolButton>

namespace {

// The OPC side of the frame: names per panel, a read-back that brings the items' own
// states (3 and 7) or fails, and a record of every batch written.
class FakePort : public AckFramePort {
public:
    bool ensureUserLoggedOn() override { return logged; }
    QStringList panelOpcNames(QObject *panel) override { return names.value(panel); }
    // A fixed non-null token that no method of the fake dereferences; the test hands the same
    // value to ServerNotify.
    TzovOpcServer *defaultAlias() override { return reinterpret_cast<TzovOpcServer *>(0x1); }
    bool isConnected(TzovOpcServer *) override { return connected; }
    bool readList(TzovOpcServer *, TzovOpcListVQTag &list) override
    {
        ++reads;
        for (int i = 0; i < list.Count(); ++i) {
            // Even items read back 3 and odd ones 7 with quality 192, and item 0 gets result -1,
            // so a write that reused read-back values or quality would show in the batch.
            list[i]->setValue(classlib::Variant::fromInt(i % 2 ? 7 : 3));
            list[i]->setQualitySpecified(true);
            list[i]->setQuality(192);
            list[i]->setResult(i == 0 ? -1 : 0);
        }
        return true;
    }
    void writeList(TzovOpcServer *, TzovOpcListVQTag &list) override
    {
        // Each item becomes "name=value", plus " q" when its quality is specified, e.g.
        // "ПС\Выключатель 1\Команда=4".
        QStringList batch;
        for (int i = 0; i < list.Count(); ++i)
            batch << QStringLiteral("%1=%2%3")
                         .arg(list[i]->OpcName())
                         .arg(classlib::varToStr(list[i]->Value()))
                         .arg(list[i]->QualitySpecified() ? QStringLiteral(" q") : QString());
        writes << batch;
    }

    bool logged = true;
    bool connected = true;
    int reads = 0;
    QMap<QObject *, QStringList> names;
    QList<QStringList> writes;
};

} // namespace

TEST(AckFrame, WritesFourToEachDistinctCommandItemAndNothingElse)
{
    TForm window;
    auto *panelA = new TzovSvgPanel(&window);
    auto *panelB = new TzovSvgPanel(&window);
    auto port = std::make_unique<FakePort>();
    FakePort *p = port.get();
    // "Выключатель 1" appears on both panels but is expected only once in the batch.
    p->names[panelA] = {QStringLiteral("ПС\\Выключатель 1"), QStringLiteral("ПС\\%Шаблон"), QString()};
    p->names[panelB] = {QStringLiteral("ПС\\Выключатель 1"), QStringLiteral("ПС\\Разъединитель 2")};
    TAdditionalArchFrame frame(&window, std::move(port));

    p->logged = false;
    frame.SpeedButton1Click();
    EXPECT_TRUE(p->writes.isEmpty());
    EXPECT_TRUE(frame.SpeedButton1->isEnabled());
    // A null command list shows that no list was built while log-on failed.
    EXPECT_EQ(frame.commandList(), nullptr);

    p->logged = true;
    frame.SpeedButton1Click();
    const QStringList expected{QStringLiteral("ПС\\Выключатель 1\\Команда=4"),
                               QStringLiteral("ПС\\Разъединитель 2\\Команда=4")};
    ASSERT_EQ(p->writes.size(), 1);
    EXPECT_EQ(p->writes.at(0), expected);
    EXPECT_EQ(p->reads, 1) << "read back once after the list is built";

    // A reconnection reads the items' own states back, one of them failing; the next
    // acknowledgement still writes only 4, without quality.
    frame.ServerNotify(p->defaultAlias());
    EXPECT_EQ(p->reads, 2);
    frame.SpeedButton1Click();
    ASSERT_EQ(p->writes.size(), 2);
    EXPECT_EQ(p->writes.at(1), expected);
    EXPECT_TRUE(frame.SpeedButton1->isEnabled());
}
