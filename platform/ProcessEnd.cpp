/*
 * On Windows an exit handler terminates the process with the status stored by withStatus();
 * elsewhere the exit is left alone.
 */
#include "platform/ProcessEnd.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <windows.h>
#endif

namespace ProcessEnd {

#ifdef Q_OS_WIN
namespace {

std::atomic<bool> ending{false};
std::atomic<int> status{0};

void endNow()
{
    if (!ending)
        return;
    // TerminateProcess skips the C library's own flush, so buffered output would be lost.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(status.load()));
}

} // namespace

void install()
{
    std::atexit(endNow);
}

int withStatus(int code)
{
    status = code;
    // Set after the status, so whoever sees the flag finds the code stored.
    ending = true;
    return code;
}
#else
void install() {}

int withStatus(int code)
{
    return code;
}
#endif

} // namespace ProcessEnd
