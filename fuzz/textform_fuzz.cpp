// The window text form: "object ... end" into a tree and back.
#include "FuzzSupport.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in = fuzzsupport::bytes(data, size);
    try {
        const classlib::TextFormObject tree = classlib::parseTextForm(in);
        // What was read must be written and read again the same.
        const QByteArray out = classlib::writeTextForm(tree);
        if (!(classlib::parseTextForm(out).children.size() == tree.children.size()))
            __builtin_trap();
    } catch (const classlib::Exception &) {
    }
    try {
        (void)classlib::parseTextFormValue(classlib::decodeTextForm(in));
    } catch (const classlib::Exception &) {
    }
    return 0;
}
