#pragma once
// The three exports of the OPC bridge library, loaded at run time from the program folder
// (else from "<RootDir>/bin" of the per-machine settings). The host resolves them by name.

#include <QtGlobal>

extern "C" {

// Called once after the library is loaded; 0 (S_OK) on success.
typedef qint32 (*BridgeInitializeLibraryFn)();

// Creates a server on `host` reached through the bridge server listening on `port`.
// `host` and `progId` are zero-terminated UTF-16 texts; `interfaceId` names the interface
// asked for ("IOPCServer"). On success returns 0 (S_OK) and stores in *server a heap-allocated
// std::shared_ptr<opcda::Unknown> that the caller takes over and deletes; on failure returns
// an HRESULT and leaves *server null.
typedef qint32 (*BridgeCreateOpcServerFn)(const char16_t *host, qint32 port, const char16_t *progId,
                                          const char *interfaceId, void **server);

// Called once when the host is done with the library.
typedef qint32 (*BridgeFinalizeLibraryFn)();

} // extern "C"

// File name of the bridge library in the program folder.
inline constexpr const char *kBridgeLibraryFileName = "libQuessel.so";
