// The binding editor's clipboard of rules: the raw block decoded as the clipboard holds it,
// checked, and pasted into a rule list.
#include "FuzzSupport.h"

#include "designer/zovOpcDesignText.h"
#include "opccore/model/zovOpcRules.h"
#include "platform/classlib/Exception.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    // Even lengths are the clipboard's UTF-16 block; odd ones are read as UTF-8 text, so
    // that the seeds and the dictionary work on the document itself.
    const QByteArray input = fuzzsupport::bytes(data, size);
    const QString text = size % 2 ? QString::fromUtf8(input) : TzovRulesClipboardCodec::decode(input);
    try {
        TzovOpcListRules rules;
        if (TzovRulesClipboardCodec::xmlToRules(text, &rules, true))
            TzovRulesClipboardCodec::xmlToRules(text, &rules, false);
        QList<TzovOpcRule *> list;
        for (int i = 0; i < rules.Count(); ++i)
            list.append(rules.Get(i));
        (void)TzovRulesClipboardCodec::rulesToXml(list);
    } catch (const classlib::Exception &) {
    }
    return 0;
}
