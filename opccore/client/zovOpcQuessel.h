#pragma once
// The loader of the OPC bridge library: loaded once per process by absolute path (the
// program folder, else the "bin" folder under the per-machine root folder), initialised
// once, and finalised when the loader goes; the library itself is never unloaded.

#include "kelmond_export.h"
#include "platform/bridge/BridgeApi.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QString>
#include <QStringList>

#include <memory>

class QLibrary;

class KELMOND_EXPORT TzovQuessel {
public:
    // The three exports; a missing one is null.
    struct Exports {
        BridgeInitializeLibraryFn initializeLibrary = nullptr;
        BridgeCreateOpcServerFn createOpcServer = nullptr;
        BridgeFinalizeLibraryFn finalizeLibrary = nullptr;
    };

    // Loads from the first of candidateFiles() that loads, then calls InitializeLibrary.
    TzovQuessel();
    // Loads from exactly these files, first that loads wins (an empty list loads nothing).
    explicit TzovQuessel(const QStringList &aFiles);
    // Uses exports given directly (tests, or a host that links the bridge in).
    explicit TzovQuessel(const Exports &aExports);
    // Calls FinalizeLibrary when it was found.
    ~TzovQuessel();

    TzovQuessel(const TzovQuessel &) = delete;
    TzovQuessel &operator=(const TzovQuessel &) = delete;

    // The program folder's library, then the one in getZovBinPath() (when that is known).
    static QStringList candidateFiles();

    bool isLoaded() const { return m_loaded; }
    QString loadedFile() const { return m_loadedFile; }

    // Whether the library and all three exports are there. The first call shows what is
    // missing in an error box; later calls show nothing and answer the same.
    bool checkErrorLibrary();

    // A server on aHostName through the bridge listening on aPort, seen as its IOPCServer;
    // null when the library is not usable, the bridge fails, or its answer does not offer
    // the server interface. aResult carries the bridge's code.
    std::shared_ptr<opcda::Server> getServerIntf(const QString &aHostName, quint16 aPort, const QString &aOpcServerName,
                                                 opcda::HResult *aResult = nullptr);

private:
    void load(const QStringList &aFiles);
    void initialize();

    std::unique_ptr<QLibrary> m_library;
    bool m_loaded = false;
    QString m_loadedFile;
    Exports m_exports;
    bool m_showErrorLoadLibrary = false;
    bool m_checkAnswer = false;
};
