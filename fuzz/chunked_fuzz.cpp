// A file sent by the server as Base64 chunks of zlib data: decoded and inflated within the
// inflated-size bound, or refused with a caption and a text.
#include "FuzzSupport.h"

#include "shell/ChunkedFile.h"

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
    QByteArray file;
    ChunkDecodeError error;
    if (!DecodeChunkedText(fuzzsupport::bytes(data, size), file, error) && error.text.isEmpty())
        std::abort(); // a refusal always says why
    return 0;
}
