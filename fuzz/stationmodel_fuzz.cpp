// The station model file ("model.xml" from the server): filled into the tables, which are
// then searched as the journals search them. The first byte chooses the server type.
#include "FuzzSupport.h"

#include "model/ModelTables.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const bool typeOne = size > 0 && (data[0] & 1);
    const model::ModelXmlOutcome outcome = model::FillModelFromXml(fuzzsupport::bytes(data, size), typeOne);
    (void)outcome.text();
    for (const auto &[no, signal] : model::StationModel().signalList) {
        (void)model::FindSignalByName(signal.FullName);
        (void)model::FindConnectionById(signal.ConnID);
        (void)model::FindSignalByGlobalNo(no);
    }
    model::ModelTableSet none;
    model::SwapModelTables(none);
    return 0;
}
