#include "platform/TerminationSignals.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

int wakePipe[2] = {-1, -1};
void (*cleanupToRun)() = nullptr;
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// Async-signal-safe: one write of the signal's number, errno kept.
extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &number, 1);
    errno = saved;
}

void watch()
{
    unsigned char number = 0;
    for (;;) {
        const ssize_t n = ::read(wakePipe[0], &number, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
    cleanupToRun();
    // The program now ends as the signal would have ended it.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(number, &standard, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, number);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    // Should the signal not end it, the exit below does, with the status the signal would give.
    (void)::raise(number);
    ::_exit(128 + number);
}

} // namespace

void TerminationSignals::install(void (*cleanup)())
{
    static std::once_flag once;
    std::call_once(once, [cleanup] {
        if (::pipe(wakePipe) != 0)
            return;
        for (const int fd : wakePipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // A full pipe must never block the handler: one byte is enough to wake the watcher.
        ::fcntl(wakePipe[1], F_SETFL, ::fcntl(wakePipe[1], F_GETFL) | O_NONBLOCK);
        cleanupToRun = cleanup;
        std::thread(watch).detach();
        for (const int signal : Signals) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = onTerminationSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

#elif defined(Q_OS_WIN)
#include <mutex>
#include <windows.h>

namespace {

void (*cleanupToRun)() = nullptr;

// Windows calls this on a thread of its own for Ctrl+C, Ctrl+Break and the console's closing
// (and the user's logging off or the system's shutting down, for a console program).
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        static std::once_flag once;
        std::call_once(once, [] { cleanupToRun(); });
        // The status Windows gives a program that Ctrl+C ended.
        constexpr UINT EndedByControlC = 0xC000013A;
        ::ExitProcess(EndedByControlC);
    }
    default:
        return FALSE;
    }
}

} // namespace

void TerminationSignals::install(void (*cleanup)())
{
    static std::once_flag once;
    std::call_once(once, [cleanup] {
        cleanupToRun = cleanup;
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    });
}

#else

void TerminationSignals::install(void (*)()) {}

#endif
