// What the operator is told about the servers: a window whose items the server lacks, a
// connection that ends and comes back, in the watch's list and in the message log.

#include "LiveFixture.h"

#include "opccore/live/zovOpcConnectionWatch.h"

#include <QSignalSpy>

using namespace livetest;

namespace {

QStringList logged(classlib::Severity severity)
{
    QStringList texts;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        if (e.severity == severity && e.tag == QLatin1String("opc"))
            texts << e.text;
    return texts;
}

} // namespace

class ConnectionWatchTest : public LiveTest {};

// A server without the project's items connects fine, and every bound element stays blank:
// the watch names the window and the server.
class EmptyServerWatchTest : public LiveTest {
protected:
    QString addressSpace() const override { return QString(); }
};

TEST_F(EmptyServerWatchTest, AWindowWhoseItemsTheServerLacksIsNamed)
{
    ASSERT_TRUE(app->DefaultAlias()->Connected());
    const QString expected = QStringLiteral("На OPC сервере \"%1\" нет ни одного из").arg(progId);
    const QStringList problems = app->ConnectionWatch()->problems();
    ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith(expected)) << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("элементов окна \"LiveForm\""))) << problems[0].toStdString();
    EXPECT_EQ(logged(classlib::Severity::Warning), problems);

    // Reviewing again says nothing new.
    app->ConnectionWatch()->review();
    EXPECT_EQ(logged(classlib::Severity::Warning).size(), 1);

    // The window goes: so does what was said of it.
    form.reset();
    pump();
    EXPECT_TRUE(app->ConnectionWatch()->problems().isEmpty());
    EXPECT_EQ(logged(classlib::Severity::Info).size(), 1);
}

// The server holds the mimic's breaker and lacks the form's own current: one item held is
// enough, wherever in the window it is bound, and the window is not named.
class PartServerWatchTest : public LiveTest {
protected:
    QString addressSpace() const override { return data(QStringLiteral("breaker-only-space.xml")); }
};

TEST_F(PartServerWatchTest, AWindowHoldingOneOfItsItemsIsNotNamed)
{
    ASSERT_TRUE(app->DefaultAlias()->Connected());
    app->ConnectionWatch()->review();
    EXPECT_TRUE(app->ConnectionWatch()->problems().isEmpty())
        << app->ConnectionWatch()->problems().join(u'\n').toStdString();
    EXPECT_TRUE(logged(classlib::Severity::Warning).isEmpty());
}

TEST_F(ConnectionWatchTest, ALostConnectionIsToldWithItsReasonAndTheLoggedOffUser)
{
    EXPECT_TRUE(app->ConnectionWatch()->problems().isEmpty());
    QSignalSpy changes(app->ConnectionWatch(), &TzovOpcConnectionWatch::problemsChanged);
    users->alias = app->DefaultAlias();
    users->loggedOff = QStringLiteral("oper");

    device->requestShutdown(QStringLiteral("обслуживание"));
    pump();
    const QString lost = QStringLiteral("Нет связи с OPC сервером \"%1\": сервер завершил работу (\"обслуживание\"). "
                                        "Пользователь \"oper\" выведен из системы")
                             .arg(progId);
    EXPECT_EQ(app->ConnectionWatch()->problems(), QStringList{lost});
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toStringList(), QStringList{lost});
    EXPECT_TRUE(logged(classlib::Severity::Warning).contains(lost));

    // The status check brings it back (from its fifth failure on it reconnects).
    users->loggedOff.clear();
    for (int i = 0; i < 5; ++i)
        app->DefaultAlias()->CheckStatusServer();
    pump();
    ASSERT_TRUE(app->DefaultAlias()->Connected());
    EXPECT_TRUE(app->ConnectionWatch()->problems().isEmpty());
    EXPECT_TRUE(logged(classlib::Severity::Info)
                    .contains(QStringLiteral("Связь с OPC сервером \"%1\" восстановлена").arg(progId)));
    EXPECT_EQ(changes.size(), 2);
}
