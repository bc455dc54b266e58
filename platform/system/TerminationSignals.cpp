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

constexpr const auto &Handled = kTerminationSignals;
constexpr int HandledCount = int(sizeof(Handled) / sizeof(Handled[0]));

// Only what the handlers touch lives here: plain values, written before they are installed.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_seen = 0; // bit i: Handled[i] has come
int g_cutShortCode = 2;
unsigned g_boundSeconds = 0;
struct sigaction g_previous[HandledCount];
struct sigaction g_previousAlarm;

// Says why the process ends, with what a handler may call.
void tell(const char *text)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

extern "C" void onTerminationSignal(int signal)
{
    int bit = 0;
    for (int i = 0; i < HandledCount; ++i)
        if (Handled[i] == signal)
            bit = 1 << i;
    if (g_seen & bit) {
        tell("Ulvenor: the same termination signal again: the exit sequence is cut short\n");
        _exit(g_cutShortCode);
    }
    const bool first = g_seen == 0;
    g_seen = g_seen | bit;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    if (first && g_boundSeconds > 0)
        alarm(g_boundSeconds);
    errno = saved;
}

extern "C" void onBoundPassed(int)
{
    if (!g_seen)
        return;
    tell("Ulvenor: the exit sequence outlived its bound: it is cut short\n");
    _exit(g_cutShortCode);
}

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : Handled)
        sigaddset(&set, signal);
    return set;
}

// Lets the held signals through whatever became of the installation: with no handler they
// must still end the program.
struct LetThrough {
    ~LetThrough()
    {
        const sigset_t set = handledSet();
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
};

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> request, QObject *parent)
    : TerminationSignals(std::move(request), Limits{}, Lasting::WhileTheObjectLives, parent)
{
}

TerminationSignals::TerminationSignals(std::function<void(int)> request, Limits limits, Lasting lasting,
                                       QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_lasting(lasting)
{
    const LetThrough letThrough;
    if (g_pipe[0] >= 0) {
        qCWarning(lcSignals) << "termination signals are handled already; a second handler is not installed";
        return;
    }
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSignals) << "no pipe for the termination signals:" << std::strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_seen = 0;
    g_cutShortCode = limits.cutShortCode;
    g_boundSeconds = limits.boundSeconds;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // Two signals in the same instant are handled one after the other, never one inside the other.
    sigemptyset(&action.sa_mask);
    for (const int signal : Handled)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    m_active = true;
    for (int i = 0; i < HandledCount; ++i) {
        if (sigaction(Handled[i], &action, &g_previous[i]) != 0) {
            qCWarning(lcSignals) << "signal" << Handled[i] << "keeps its default action:" << std::strerror(errno);
            g_previous[i].sa_handler = SIG_DFL;
            m_active = false;
        }
    }
    struct sigaction bound {};
    bound.sa_handler = onBoundPassed;
    sigemptyset(&bound.sa_mask);
    bound.sa_flags = SA_RESTART;
    if (sigaction(SIGALRM, &bound, &g_previousAlarm) != 0) {
        qCWarning(lcSignals) << "the exit sequence has no bound:" << std::strerror(errno);
        g_previousAlarm.sa_handler = SIG_DFL;
        g_boundSeconds = 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    if (m_lasting == Lasting::UntilTheProcessEnds) {
        // The handlers, the bound and the pipe stay: a handler may still write to the pipe,
        // whose number must never pass to another file. Only the calls end with the loop.
        delete m_notifier;
        m_notifier = nullptr;
        return;
    }
    alarm(0);
    sigaction(SIGALRM, &g_previousAlarm, nullptr);
    for (int i = 0; i < HandledCount; ++i)
        sigaction(Handled[i], &g_previous[i], nullptr);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_seen = 0;
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) {
        const int signal = byte;
        if (m_requested) {
            qCInfo(lcSignals) << "signal" << signal << "received too: the exit sequence goes on";
            continue;
        }
        m_requested = true;
        qCInfo(lcSignals) << "signal" << signal << "received: the program ends by its exit sequence";
        if (m_request)
            m_request(signal);
    }
}

} // namespace ulvsystem
