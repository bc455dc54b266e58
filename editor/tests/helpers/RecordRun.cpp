// Stands in for the program in test runs: writes what a started copy would see (its
// working folder, entry 0 of the recent list, its arguments, one a line) to the file named
// by ULV_RECORD_FILE. With ULV_RECORD_WAIT=1 it then waits for a signal; with "ignore" it
// also ignores SIGTERM, so that only a kill ends it.

#include "platform/classlib/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

int main(int argc, char **argv)
{
    const QByteArray wait = qgetenv("ULV_RECORD_WAIT");
    if (wait == "ignore")
        std::signal(SIGTERM, SIG_IGN);
    QFile file(qEnvironmentVariable("ULV_RECORD_FILE"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    {
        QTextStream out(&file);
        out << QDir::currentPath() << '\n'
            << classlib::SettingsStore::user().readString(QStringLiteral("Software\\ZOV\\Ulvenor\\Projects"),
                                                          QStringLiteral("LastProject_0"))
            << '\n';
        for (int i = 1; i < argc; ++i)
            out << QString::fromLocal8Bit(argv[i]) << '\n';
    }
    file.close();
    if (!wait.isEmpty())
        for (;;)
            pause();
    return 0;
}
