#include "model/ui/ModelLoad.h"

#include "model/ModelTables.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "shell/ChunkedFile.h"
#include "shell/ShellHelpers.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModelLoad, "ulvenor.model.load")

namespace model {

void LoadModelXml()
{
    QByteArray file;
    if (!DecompressOPCFile(QStringLiteral("Model_xml"), &file, false))
        return;
    bool typeOne = false;
    classlib::guarded([&] { typeOne = IsServerTypeOne(); });
    const ModelXmlOutcome outcome = FillModelFromXml(file, typeOne);
    qCDebug(lcModelLoad) << "model.xml:" << outcome.connections << "connections," << outcome.signalCount << "signals";
    const QString text = outcome.text();
    if (!text.isEmpty())
        classlib::ui().showMessage(classlib::MessageKind::Error, outcome.caption(), text);
}

} // namespace model
