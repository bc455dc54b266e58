/*
 * Finds and loads the bridge library, resolves its three exports, calls its initialise export on
 * construction and its finalise export on destruction. Each constructor fills the exports, by
 * loading files or taking them as given, and then calls initialize. checkErrorLibrary must pass
 * before getServerIntf calls createOpcServer; it reports what is missing once and caches the
 * answer.
 */
#include "opccore/client/zovOpcQuessel.h"

#include "opccore/client/zovOpcCommonHelpers.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>

namespace {

const QString kLibraryName = QStringLiteral("Quessel.dll");

} // namespace

TzovQuessel::TzovQuessel()
{
    load(candidateFiles());
    initialize();
}

TzovQuessel::TzovQuessel(const QStringList &aFiles)
{
    load(aFiles);
    initialize();
}

// Given exports count as loaded although no file is, and loadedFile stays empty.
TzovQuessel::TzovQuessel(const Exports &aExports) : m_loaded(true), m_exports(aExports)
{
    initialize();
}

TzovQuessel::~TzovQuessel()
{
    if (m_exports.finalizeLibrary)
        m_exports.finalizeLibrary();
    // The library stays loaded for the rest of the process: destroying a QLibrary never
    // unloads it, so the object itself is freed with the loader.
}

QStringList TzovQuessel::candidateFiles()
{
    const QString file = QString::fromLatin1(kBridgeLibraryFileName);
    // The program folder comes first, so its copy wins over the one under the bin folder.
    QStringList files{QDir(QCoreApplication::applicationDirPath()).filePath(file)};
    const QString bin = getZovBinPath();
    if (!bin.isEmpty())
        files.append(QDir(bin).filePath(file));
    return files;
}

void TzovQuessel::load(const QStringList &aFiles)
{
    for (const QString &file : aFiles) {
        // Only absolute paths: a bare name would be searched for along the library path.
        if (!QDir::isAbsolutePath(file))
            continue;
        auto library = std::make_unique<QLibrary>(file);
        // A file that fails to load is skipped; the first that loads is kept even when some
        // exports are missing, which checkErrorLibrary then reports.
        if (!library->load())
            continue;
        m_library = std::move(library);
        m_loaded = true;
        m_loadedFile = file;
        m_exports.initializeLibrary =
            reinterpret_cast<BridgeInitializeLibraryFn>(m_library->resolve("InitializeLibrary"));
        m_exports.createOpcServer = reinterpret_cast<BridgeCreateOpcServerFn>(m_library->resolve("CreateOPCServer"));
        m_exports.finalizeLibrary = reinterpret_cast<BridgeFinalizeLibraryFn>(m_library->resolve("FinalizeLibrary"));
        return;
    }
}

void TzovQuessel::initialize()
{
    // Skipped when the export is missing, so construction itself never fails.
    if (m_exports.initializeLibrary)
        m_exports.initializeLibrary();
}

bool TzovQuessel::checkErrorLibrary()
{
    // Later calls return the cached answer without a second message box.
    if (m_showErrorLoadLibrary)
        return m_checkAnswer;
    m_showErrorLoadLibrary = true;
    QString error;
    // Only the first missing piece is reported, in this order: the library, then each export.
    if (!m_loaded)
        error = QStringLiteral("Ошибка загрузки библиотеки %1").arg(kLibraryName);
    else if (!m_exports.initializeLibrary)
        error = QStringLiteral("Функция InitializeLibrary не найдена в библиотеке %1").arg(kLibraryName);
    else if (!m_exports.createOpcServer)
        error = QStringLiteral("Функция CreateOPCServer не найдена в библиотеке %1").arg(kLibraryName);
    else if (!m_exports.finalizeLibrary)
        error = QStringLiteral("Функция FinalizeLibrary не найдена в библиотеке %1").arg(kLibraryName);
    m_checkAnswer = error.isEmpty();
    if (!m_checkAnswer)
        classlib::ui().showMessage(classlib::MessageKind::Error, classlib::applicationTitle(), error);
    return m_checkAnswer;
}

std::shared_ptr<opcda::Server> TzovQuessel::getServerIntf(const QString &aHostName, quint16 aPort,
                                                          const QString &aOpcServerName, opcda::HResult *aResult)
{
    // Set first so that an unusable library leaves E_FAIL in aResult.
    if (aResult)
        *aResult = opcda::E_FAIL;
    if (!checkErrorLibrary())
        return nullptr;
    void *raw = nullptr;
    // Names go as the UTF-16 buffers of the QStrings, valid for the call; the interface is asked
    // for by its name.
    const opcda::HResult result =
        m_exports.createOpcServer(reinterpret_cast<const char16_t *>(aHostName.utf16()), aPort,
                                  reinterpret_cast<const char16_t *>(aOpcServerName.utf16()), "IOPCServer", &raw);
    if (aResult)
        *aResult = result;
    // The pointer is taken over in any case so that nothing leaks, but used only with a
    // success code.
    std::unique_ptr<std::shared_ptr<opcda::Unknown>> holder(static_cast<std::shared_ptr<opcda::Unknown> *>(raw));
    // raw, when set, points to a heap shared_ptr handed over by the bridge; holder frees that
    // wrapper on every return path.
    if (opcda::failed(result) || !holder || !*holder)
        return nullptr;
    return (*holder)->query<opcda::Server>();
}
