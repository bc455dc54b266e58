// Safety posters: the value of a posters item from the OPC server and the workstation's
// poster file. Whatever is read must write back to text that reads the same, and the
// interlock must answer for it; text that is not understood must read as unknown.
#include "FuzzSupport.h"

#include "platform/svgengine/Posters.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace svgengine::posters;
    fuzzsupport::beginInput();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ItemPosters item = readItem(text);
    if (item.known) {
        const ItemPosters again = readItem(writeItem(item.posters));
        if (!(again == item))
            std::abort();
        const QHash<QString, ItemPosters> state{{QStringLiteral("A\\B"), item}};
        for (const QString &value : {QStringLiteral("1"), QStringLiteral("0"), text.left(16)})
            (void)refusalText(checkWrite(state, QStringLiteral("A\\B\\C"), value));
    } else if (item.problem.isEmpty() || !item.posters.isEmpty()) {
        std::abort();
    }
    const FileRead file = readFile(text);
    if (file.ok) {
        const FileRead again = readFile(writeFile(file.book));
        // Elements without posters are not written.
        Book kept;
        for (auto it = file.book.cbegin(); it != file.book.cend(); ++it)
            if (!it.value().isEmpty())
                kept.insert(it.key(), it.value());
        if (!again.ok || again.book != kept)
            std::abort();
    }
    return 0;
}
