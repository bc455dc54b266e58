#pragma once
// A private PostgreSQL cluster for tests: made in a temporary folder, reached through a
// Unix socket in that folder only, run under an unprivileged user when the tests run as
// root, and stopped when the object ends.

#include "platform/archive/AliasFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <QThread>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace archivetest {

class PgCluster {
public:
    ~PgCluster() { stop(); }

    // The newest installed server's program folder, or empty when PostgreSQL is absent.
    static QString binDir()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions) {
            const QString bin = root.filePath(v + QStringLiteral("/bin"));
            if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() &&
                QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable())
                return bin;
        }
        return QString();
    }

    // Whether a test without PostgreSQL may skip: everywhere but CI, where the install script
    // puts it on the machine, unless the run says it is absent there (ULV_CI_NO_POSTGRESQL=1).
    static bool mayBeAbsent()
    {
        return qEnvironmentVariableIsEmpty("CI") || qEnvironmentVariableIntValue("ULV_CI_NO_POSTGRESQL") == 1;
    }

    enum class Start { Running, Absent, Failed };

    // Starts a cluster for a test: Absent only where PostgreSQL is missing and that may be;
    // every other failure, a missing server under CI among them, is Failed with its reason.
    Start startForTest(QString *why)
    {
        if (start(why))
            return Start::Running;
        if (binDir().isEmpty() && mayBeAbsent()) {
            *why = QStringLiteral("PostgreSQL is not installed; its archive tests are skipped");
            return Start::Absent;
        }
        if (binDir().isEmpty())
            *why = QStringLiteral("PostgreSQL is not installed, and CI runs its archive tests "
                                  "(scripts/install-deps.sh installs it; ULV_CI_NO_POSTGRESQL=1 where it cannot be)");
        return Start::Failed;
    }

    bool start(QString *why)
    {
        m_bin = binDir();
        if (m_bin.isEmpty()) {
            *why = QStringLiteral("PostgreSQL is not installed");
            return false;
        }
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ulvpg-XXXXXX"));
        if (!m_dir->isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("nobody");
            if (!pw) {
                *why = QStringLiteral("no unprivileged user to run the server");
                return false;
            }
            if (::chown(QFile::encodeName(m_dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *why = QStringLiteral("cannot hand the folder to the server's user");
                return false;
            }
            m_asOther = true;
        }
        const QString data = m_dir->filePath(QStringLiteral("data"));
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("ulvtest"), QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
                 why))
            return false;
        return startServer(why);
    }

    // Starts the server of a cluster made before (after stop or kill); pg_ctl waits until
    // it accepts connections.
    bool startServer(QString *why)
    {
        const QString options = QStringLiteral("-k %1 -c listen_addresses= -p 5432").arg(m_dir->path());
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
                  QStringLiteral("-w"), QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                  QStringLiteral("start")},
                 why))
            return false;
        m_running = true;
        return true;
    }

    // "fast" ends the sessions and shuts down cleanly; "immediate" ends the server at once,
    // as a crash would.
    void stop(const QString &mode = QStringLiteral("fast"))
    {
        if (!m_running)
            return;
        m_running = false;
        QString ignored;
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"), mode,
             QStringLiteral("-w"), QStringLiteral("stop")},
            &ignored);
    }

    // Ends the server as a crash does: the postmaster and its sessions are killed at once,
    // nothing is told to the clients (their sockets just close), and the call returns once
    // they are gone.
    void kill()
    {
        if (!m_running)
            return;
        m_running = false;
        QFile pidFile(m_dir->filePath(QStringLiteral("data/postmaster.pid")));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        if (postmaster <= 0)
            return;
        QList<pid_t> pids{postmaster};
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest.at(1).toInt() == postmaster)
                pids << pid_t(entry.toInt());
        }
        for (const pid_t pid : pids)
            ::kill(pid, SIGKILL);
        // Not our children (pg_ctl started them): wait until they are gone.
        for (const pid_t pid : pids)
            for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
                QThread::msleep(10);
    }

    bool running() const { return m_running; }

    archive::AliasConfig alias(const QString &name = QStringLiteral("Pg")) const
    {
        archive::AliasConfig c;
        c.alias = name;
        c.backend = archive::Backend::PostgreSQL;
        c.location = QStringLiteral("postgres");
        c.host = m_dir->path();
        c.port = 5432;
        c.user = QStringLiteral("ulvtest");
        return c;
    }

    QString folder() const { return m_dir ? m_dir->path() : QString(); }

private:
    bool run(const QString &tool, const QStringList &args, QString *why)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir->path());
        if (m_asOther)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                           QStringLiteral("--"), m_bin + QLatin1Char('/') + tool} +
                                                   args);
        else
            p.start(m_bin + QLatin1Char('/') + tool, args);
        if (!p.waitForStarted(kToolLimitMs)) {
            *why = tool + QStringLiteral(" did not start: ") + p.errorString();
            return false;
        }
        // initdb and pg_ctl take a few seconds; the bound only ends a tool that hangs, and a
        // loaded machine may take many times the usual.
        if (!p.waitForFinished(kToolLimitMs)) {
            p.kill();
            p.waitForFinished(-1);
            *why = tool + QStringLiteral(" timed out after %1 s: ").arg(kToolLimitMs / 1000) +
                   QString::fromLocal8Bit(p.readAll());
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *why = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    static constexpr int kToolLimitMs = 300'000;

    QString m_bin;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_asOther = false;
    bool m_running = false;
};

} // namespace archivetest
