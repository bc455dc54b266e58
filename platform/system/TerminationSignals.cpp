#include "TerminationSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSignals, "ulv.system.signals", QtInfoMsg)

namespace ulvsystem {

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int HandledCount = int(sizeof(Handled) / sizeof(Handled[0]));

// Only what the handler touches lives here: plain values, written before it is installed.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_pending = 0;
struct sigaction g_previous[HandledCount];

extern "C" void onTerminationSignal(int signal)
{
    if (g_pending) {
        // Asked again while the first request is under way: end as the default would.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    g_pending = 1;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> request, QObject *parent)
    : QObject(parent), m_request(std::move(request))
{
    if (g_pipe[0] >= 0) {
        qCWarning(lcSignals) << "termination signals are handled already; a second handler is not installed";
        return;
    }
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSignals) << "no pipe for the termination signals:" << std::strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_pending = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_active = true;
    for (int i = 0; i < HandledCount; ++i) {
        if (sigaction(Handled[i], &action, &g_previous[i]) != 0) {
            qCWarning(lcSignals) << "signal" << Handled[i] << "keeps its default action:" << std::strerror(errno);
            g_previous[i].sa_handler = SIG_DFL;
            m_active = false;
        }
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < HandledCount; ++i)
        sigaction(Handled[i], &g_previous[i], nullptr);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_pending = 0;
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    int signal = 0;
    while (read(g_pipe[0], &byte, 1) == 1)
        signal = byte;
    if (signal == 0)
        return;
    qCInfo(lcSignals) << "signal" << signal << "received: the program ends by its exit sequence";
    if (m_request)
        m_request(signal);
}

} // namespace ulvsystem
