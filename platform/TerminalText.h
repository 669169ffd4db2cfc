#pragma once

#include <QByteArray>
#include <QString>

// Text for the standard streams of a command.
namespace TerminalText {

// Readies the streams: on Windows the console shows UTF-8 and the progress line's control
// sequences (its code page is put back when the program ends), and lines end in "\n" alone.
void prepare();
// Text as the streams' bytes: the locale's encoding; on Windows UTF-8, which holds every name
// whatever the code page.
QByteArray encode(const QString &text);
// The streams' bytes as text again (what a script reading them does).
QString decode(const QByteArray &bytes);

} // namespace TerminalText
