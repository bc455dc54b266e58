// Any text parses to a tree or to an error with a position, in both formula kinds, and the
// tree evaluates; the number sets are as before every parse. Parsed without token records
// the tree is laid out again in one block: it is the same tree and evaluates the same.

#include "model/ExprDump.h"
#include "model/ExprParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace model;

namespace {

class TableHost : public ExprHost {
public:
    quint16 DiscreteSignalState(qint32 id) override { return quint16(id * 2654435761u >> 16); }
    void AnalogSignalState(qint32 id, ExprResult &result) override
    {
        result.state = quint16(id & 1 ? 0 : StateBad);
        result.value = double(id % 97) - 40.5;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DExprParser parser;
    static TableHost host;
    parser.setBadExpressionFile(QString());
    parser.analogNumbers = {3, 5};
    parser.discreteNumbers = {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const quint32 flags = size > 0 ? data[0] & 3 : 0;

    for (ExprKind kind : {ExprKind::Discrete, ExprKind::Analog}) {
        std::unique_ptr<stVar> root;
        if (kind == ExprKind::Discrete)
            root = std::make_unique<stDiscret>();
        else
            root = std::make_unique<stAnalog>();
        QList<stTokenInfo> tokens;
        const bool ok = parser.parse(kind, text, root.get(), &tokens, size % 2 == 0, &host);
        if (!ok && !parser.lastError().isEmpty()) {
            check(parser.lastErrorPosition() >= 0);
            check(parser.lastErrorPosition() <= text.size());
            check(parser.lastError().size() <= 254);
        }
        check(parser.analogNumbers == QSet<quint32>({3, 5}));
        check(parser.discreteNumbers.isEmpty());
        const quint16 state = root->GetState(0x8042, flags, true);
        root->GetResult(0x8040, flags, true);
        root->Value();
        root->AnalogValue();
        root->ResultType();
        const QString dump = dumpExpression(*root);

        std::unique_ptr<stVar> laidOut;
        if (kind == ExprKind::Discrete)
            laidOut = std::make_unique<stDiscret>();
        else
            laidOut = std::make_unique<stAnalog>();
        check(parser.parse(kind, text, laidOut.get(), nullptr, size % 2 == 0, &host) == ok);
        check(dumpExpression(*laidOut) == dump);
        check(laidOut->GetState(0x8042, flags, true) == state);
        laidOut->ClearChildren();
        check(laidOut->childCount() == 0);
    }
    return 0;
}
