// A second program writing the settings store a test writes, as fast as it can:
//   <file> <key> <prefix> <count>: values <prefix>0 to <prefix><count - 1>, each its own number,
//     one write each;
//   <file> <key> <name> <count> add: the value <name> read and written one more, count times,
//     each a write whose change depends on what is stored.
// Ends with 0 when every write said it was done, else 1 after naming the first that was not.

#include "platform/classlib/SettingsStore.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool add = argc == 6 && std::strcmp(argv[5], "add") == 0;
    if (argc != 5 && !add) {
        std::fprintf(stderr, "usage: %s <file> <key> <prefix> <count> [add]\n", argv[0]);
        return 2;
    }
    classlib::SettingsStore store(QString::fromLocal8Bit(argv[1]), true);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    const int count = QByteArray(argv[4]).toInt();
    for (int n = 0; n < count; ++n) {
        QString error;
        const bool done = add ? store.update(
                                    [&](const classlib::SettingsStore &now) {
                                        return QList<classlib::SettingsStore::Change>{
                                            {key, name, QString::number(now.readInt(key, name) + 1)}};
                                    },
                                    &error)
                              : store.writeInt(key, name + QString::number(n), n, &error);
        if (!done) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
