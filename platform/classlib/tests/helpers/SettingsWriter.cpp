// A second program writing the settings store a test writes: values <prefix>0 to
// <prefix><count - 1> under one key, each its own number, one write each, as fast as it can.
// Arguments: the store's file, the key, the prefix, the count. Ends with 0 when every write
// said it was done, else 1 after naming the first that was not.

#include "platform/classlib/SettingsStore.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file> <key> <prefix> <count>\n", argv[0]);
        return 2;
    }
    classlib::SettingsStore store(QString::fromLocal8Bit(argv[1]), true);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int count = QByteArray(argv[4]).toInt();
    for (int n = 0; n < count; ++n) {
        QString error;
        if (!store.writeInt(key, prefix + QString::number(n), n, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
