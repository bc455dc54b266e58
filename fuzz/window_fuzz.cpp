// The window loader: a text form read into the program's own component classes, the
// journals' and archives' among them.
#include "FuzzSupport.h"

#include "journals/Journals.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "shell/ComponentStreaming.h"

#include <QApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QApplication>();
    RegisterStreamClasses();
    registerJournalClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    try {
        QObject *root = classlib::readComponentText(fuzzsupport::bytes(data, size), nullptr, nullptr);
        delete root;
    } catch (const classlib::Exception &) {
        // The reader's clear error. Anything else (std::bad_alloc among them) is a finding.
    }
    return 0;
}
