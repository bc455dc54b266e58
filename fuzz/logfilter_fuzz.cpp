// The operational log's filters from a window file: the filter text compiled into a
// statement with parameters, the category intervals read, and the reader's whole filter.
#include "FuzzSupport.h"

#include "journals/OperLog.h"
#include "platform/archive/LogFilter.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    // The first line is the intervals text, the rest the filter text.
    const QString text = QString::fromUtf8(fuzzsupport::bytes(data, size));
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString bounds = cut < 0 ? QString() : text.left(cut);
    const QString filter = cut < 0 ? text : text.mid(cut + 1);

    const archive::CompiledFilter compiled = archive::compileLogFilter(filter);
    // A statement never carries the text itself: every value goes as a parameter.
    if (compiled.valid && compiled.where.count(QLatin1Char('?')) != compiled.params.size())
        std::abort();
    const QList<int> list = parseBoundsStr(bounds);
    if (list.size() % 2)
        std::abort();
    const QString whole = buildOperLogFilter(size % 2, list, filter);
    (void)archive::compileLogFilter(whole);
    return 0;
}
