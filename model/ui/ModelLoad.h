#pragma once
// The station model's load request: the server's chunked item "Model_xml" read through the
// shell's chunked-file reader, its "model.xml" put into the model tables.

#include "model/ModelTables.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace model {

// Fills the tables from the default alias's server. The chunks are read at once (the OPC
// client lives on the GUI thread); decoding, inflating and parsing run on the model
// loader's thread, and the new tables are swapped in on the GUI thread only when the whole
// file has been read. A server that publishes no "Model_xml" leaves them as they were,
// without a message; every other failure shows one error box and leaves them as they were
// too (a file whose element lacks its key keeps what was filled before it).
void LoadModelXml();

// The load away from the GUI thread: one at a time; a newer one abandons an older one
// still running, whose result is then dropped.
class ModelLoader final : public QObject {
    Q_OBJECT
public:
    explicit ModelLoader(QObject *parent = nullptr);
    ~ModelLoader() override;

    // Decodes, inflates and parses the joined Base64 text of "Model_xml".
    void start(QByteArray base64, bool serverTypeOne);
    // Abandons the load in flight, if any: its result is dropped, no box is shown and
    // finished() is not emitted (the project it was read for has closed).
    void abandon();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The latest load ended: the tables were swapped in or kept, its box was shown.
    void finished();

private:
    struct Result;
    void done(quint64 generation, const std::shared_ptr<Result> &result);

    QThreadPool m_pool;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
};

// The loader of the current services object, made on first use as its child.
ModelLoader *modelLoader();

} // namespace model
