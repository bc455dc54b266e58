// The simulated OPC server's address-space file.
#include "FuzzSupport.h"

#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    opcda::SimulatorOptions options;
    options.progId = QStringLiteral("Fuzz.Space.1");
    // Each input overwrites the same space.xml scratch file, which the device then reads as its
    // address space.
    options.addressSpaceFile = fuzzsupport::scratchFile(fuzzsupport::bytes(data, size), "space.xml");
    const auto device = std::make_shared<opcda::SimDevice>(options);
    QString error;
    // tick runs only after a successful load, so the simulation step meets only files the loader
    // accepted; the refusal text is ignored.
    if (device->load(&error))
        device->tick();
    return 0;
}
