/*
 * Runs the model load on a one-thread pool. start() cancels any earlier load, bumps a generation
 * counter and queues a task that decodes the chunked text and, unless cancelled, parses it into a
 * fresh table set. The task posts done() back to the loader's thread, which drops a result whose
 * generation is stale; otherwise it swaps in the tables, logs the outcome, shows an error box when
 * there is text and emits finished(). abandon() cancels and bumps the generation without emitting
 * anything. LoadModelXml reads the text and hands it to the loader that modelLoader() makes on
 * first use.
 */
#include "model/ui/ModelLoad.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"
#include "shell/ChunkedFile.h"
#include "shell/ShellHelpers.h"

namespace model {

// Filled on the worker thread and read only in done() on the GUI thread; the shared_ptr keeps it
// alive from the task into the queued call.
struct ModelLoader::Result {
    ChunkDecodeError decodeError;
    bool decoded = false;
    ModelXmlOutcome outcome;
    ModelTableSet tables;
};

ModelLoader::ModelLoader(QObject *parent) : QObject(parent)
{
    // One worker: an abandoned load ends before the next one starts.
    m_pool.setMaxThreadCount(1);
}

ModelLoader::~ModelLoader()
{
    if (m_cancel)
        m_cancel->store(true);
    m_pool.waitForDone();
}

void ModelLoader::start(QByteArray base64, bool serverTypeOne)
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The task captures this number so that done() can tell its result from the result of a later
    // start() or abandon().
    const quint64 generation = ++m_generation;
    m_running = true;
    m_pool.start([this, generation, cancel = m_cancel, text = std::move(base64), serverTypeOne] {
        auto result = std::make_shared<Result>();
        QByteArray file;
        // A failed decode skips parsing, and done() then shows the decode error instead of the
        // parse outcome.
        result->decoded = DecodeChunkedText(text, file, result->decodeError);
        if (result->decoded && !cancel->load())
            result->outcome = ParseModelXml(file, serverTypeOne, result->tables, ModelXmlLimits(), cancel.get());
        // The loader waits for this task in its destructor, so it is still there; the call is
        // dropped if it goes before the event is handled.
        QMetaObject::invokeMethod(
            this, [this, generation, result] { done(generation, result); }, Qt::QueuedConnection);
    });
}

void ModelLoader::abandon()
{
    if (m_cancel)
        m_cancel->store(true);
    // Resetting the flag means a later start() finds nothing to cancel.
    m_cancel.reset();
    ++m_generation;
    m_running = false;
}

void ModelLoader::done(quint64 generation, const std::shared_ptr<Result> &result)
{
    if (generation != m_generation)
        return; // a newer load took over
    m_running = false;
    m_cancel.reset();
    if (!result->decoded) {
        classlib::ui().showMessage(classlib::MessageKind::Error, result->decodeError.caption, result->decodeError.text);
    } else {
        const ModelXmlOutcome &outcome = result->outcome;
        if (outcome.replacesTables())
            SwapModelTables(result->tables); // the old tables go with the result
        LogModelXmlOutcome(outcome);
        const QString text = outcome.text();
        if (!text.isEmpty())
            classlib::ui().showMessage(classlib::MessageKind::Error, outcome.caption(), text);
    }
    Q_EMIT finished();
}

ModelLoader *modelLoader()
{
    classlib::Services &s = classlib::services();
    ModelLoader *loader = s.get<ModelLoader>();
    if (!loader) {
        loader = new ModelLoader(&s);
        s.set<ModelLoader>(loader);
    }
    return loader;
}

void LoadModelXml()
{
    QByteArray text;
    if (!ReadChunkedText(QStringLiteral("Model_xml"), &text, false))
        return;
    bool typeOne = false;
    classlib::guarded([&] { typeOne = IsServerTypeOne(); });
    modelLoader()->start(std::move(text), typeOne);
}

} // namespace model
