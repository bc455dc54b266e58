#include "model/ui/ModelLoad.h"

#include "model/ModelTables.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "shell/ChunkedFile.h"
#include "shell/ShellHelpers.h"

namespace model {

void LoadModelXml()
{
    QByteArray file;
    if (!DecompressOPCFile(QStringLiteral("Model_xml"), &file, false))
        return;
    bool typeOne = false;
    classlib::guarded([&] { typeOne = IsServerTypeOne(); });
    const ModelXmlOutcome outcome = FillModelFromXml(file, typeOne);
    const QString text = outcome.text();
    if (!text.isEmpty())
        classlib::ui().showMessage(classlib::MessageKind::Error, outcome.caption(), text);
}

} // namespace model
