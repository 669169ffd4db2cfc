/*
 * Converts text to and from the standard streams' bytes, and on Windows first switches the console
 * to the UTF-8 that both conversions use there.
 */
#include "platform/TerminalText.h"

#ifdef Q_OS_WIN
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace TerminalText {

#ifdef Q_OS_WIN
namespace {

// Kept here because an atexit handler takes no arguments.
UINT previousCodePage = 0;

void restoreCodePage()
{
    ::SetConsoleOutputCP(previousCodePage);
}

} // namespace
#endif

void prepare()
{
#ifdef Q_OS_WIN
    previousCodePage = ::GetConsoleOutputCP();
    // Zero means no console is attached, so nothing is switched or put back.
    if (previousCodePage != 0 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreCodePage);
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(stream);
        DWORD mode = 0;
        // A stream redirected to a file or pipe has no console mode and is skipped.
        if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode))
            ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // In text mode the C runtime would write "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

QByteArray encode(const QString &text)
{
#ifdef Q_OS_WIN
    return text.toUtf8();
#else
    return text.toLocal8Bit();
#endif
}

QString decode(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    return QString::fromLocal8Bit(bytes);
#endif
}

} // namespace TerminalText
