#include "cli/TerminalView.h"

#include "core/Scaling.h"
#include "platform/NativeNames.h"
#include "platform/TerminalText.h"

#include <cerrno>

namespace {

// "\r\n" inside a message, as the window's boxes take it, becomes a plain line break.
QStringList textLines(const QString &text)
{
    QString lines = text;
    lines.replace(Texts::CRLF, QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.split(QLatin1Char('\n'));
}

// The window's box of an error as lines of the command: its first paragraph is the message;
// the lines after an empty one name what it concerns, one line each. A finding's details, the
// box's indented lines under a name that ends in a colon, follow the message on its line.
QByteArray errorLines(const QString &text)
{
    const QString indent = QStringLiteral("\u3000");
    const QString leadIn = QStringLiteral("\uFF1A");
    const QStringList lines = textLines(text);
    QStringList head;
    qsizetype i = 0;
    for (; i < lines.size() && !lines[i].isEmpty(); ++i)
        head << lines[i];
    const QString message = head.join(QLatin1Char(' '));
    QString out;
    while (i < lines.size()) {
        QString file = lines[i++];
        if (file.isEmpty())
            continue;
        QStringList finding{message};
        for (; i < lines.size() && lines[i].startsWith(indent); ++i)
            finding << lines[i].mid(indent.size());
        if (finding.size() > 1 && file.endsWith(leadIn))
            file.chop(leadIn.size());
        out += Texts::batchLine(file, finding.join(QLatin1Char(' ')), 0);
    }
    if (out.isEmpty())
        out = Texts::batchLine(QString(), message, 0);
    return TerminalText::encode(out);
}

// Writes all of bytes and flushes; the errno of a failure, 0 when it went out.
int writeAll(std::FILE *stream, const QByteArray &bytes)
{
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    if (std::fflush(stream) == 0 && written)
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace

TerminalView::TerminalView(std::FILE *out, std::FILE *err, bool progressLine)
    : m_out(out), m_err(err), m_progressLine(progressLine)
{
}

TerminalView::~TerminalView()
{
    clearProgress();
}

void TerminalView::writeOut(const QByteArray &bytes)
{
    if (m_outError != 0)
        return;
    m_outError = writeAll(m_out, bytes);
}

void TerminalView::writeErr(const QByteArray &bytes)
{
    if (!m_errFailed)
        m_errFailed = writeAll(m_err, bytes) != 0;
}

void TerminalView::print(const QString &text)
{
    writeOut(TerminalText::encode(text));
}

void TerminalView::printError(const QString &text)
{
    writeErr(TerminalText::encode(text));
}

LocationAnswer TerminalView::askAboutLocation(int count)
{
    if (m_locationAnswer)
        return *m_locationAnswer;
    clearProgress();
    writeErr(TerminalText::encode(Texts::batchLocationWarning(count)));
    return LocationAnswer::CopyAsTheyAre;
}

void TerminalView::showMessage(MessageIcon icon, const QString &caption, const QString &text)
{
    clearProgress();
    const QByteArray lines = TerminalText::encode(QLatin1Char('[') + caption + QStringLiteral("] ")
                                                  + textLines(text).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    if (icon == MessageIcon::Error) {
        ++m_errors;
        writeErr(errorLines(text));
    } else if (icon == MessageIcon::Warning) {
        // A warning goes with the errors, one line as they are, but the run still ends as done.
        QStringList words = textLines(text);
        words.removeAll(QString());
        writeErr(TerminalText::encode(Texts::batchLine(QStringLiteral("warning"), words.join(QLatin1Char(' ')), 0)));
    } else {
        writeOut(lines);
    }
    drawProgress();
}

void TerminalView::showFailure(const Failure &failure)
{
    const QString file = failure.file().isEmpty() ? QString() : NativeNames::shownPath(failure.file());
    // The window's word for a path that leads to no folder; the line names the path.
    const QString message = failure.number() == PathNotFound ? Texts::BadDestination
                                                             : Texts::withoutDetail(failure.description(), file);
    showRefusal(file, message, failure.number());
}

void TerminalView::showRefusal(const QString &file, const QString &message, int number)
{
    clearProgress();
    ++m_errors;
    writeErr(TerminalText::encode(Texts::batchLine(file, textLines(message).join(QLatin1Char(' ')), number)));
    drawProgress();
}

void TerminalView::showProgressBar(int minimum, int maximum)
{
    m_barShown = true;
    m_value = minimum;
    m_maximum = maximum;
    drawProgress();
}

void TerminalView::setProgressValue(int value)
{
    m_value = value;
    drawProgress();
}

void TerminalView::hideProgressBar()
{
    m_barShown = false;
    clearProgress();
}

void TerminalView::setStatusText(const QString &text)
{
    m_status = text;
    if (text.isEmpty())
        clearProgress();
    else
        drawProgress();
}

void TerminalView::drawProgress()
{
    if (!m_progressLine || !m_barShown || m_status.isEmpty())
        return;
    // Back to the line's start and erase it, so a shorter line leaves nothing of a longer one.
    writeErr("\r\033[K" + TerminalText::encode(Texts::batchProgress(m_status, m_value, m_maximum)));
    m_lineShown = true;
}

void TerminalView::clearProgress()
{
    if (!m_lineShown)
        return;
    writeErr("\r\033[K");
    m_lineShown = false;
}

void TerminalView::showPictures(const PictureSet &pictures)
{
    const QSize size = pictures.source.innerSize();
    // Widened before multiplying, so large sides cannot overflow int; 4000 x 3000 adds 12.
    m_megapixels += double(size.width()) * size.height() / 1e6;
}
