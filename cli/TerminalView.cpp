#include "cli/TerminalView.h"

#include "core/Scaling.h"

namespace {

// "\r\n" inside a message, as the window's boxes take it, becomes a plain line break.
QByteArray terminalLines(const QString &caption, const QString &text)
{
    QString lines = QLatin1Char('[') + caption + QStringLiteral("] ") + text;
    lines.replace(Texts::CRLF, QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return (lines + QLatin1Char('\n')).toLocal8Bit();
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

void TerminalView::showMessage(MessageIcon icon, const QString &caption, const QString &text)
{
    clearProgress();
    // A warning goes with the errors, but the run still ends as done.
    std::FILE *stream = icon == MessageIcon::Information ? m_out : m_err;
    if (icon == MessageIcon::Error)
        ++m_errors;
    const QByteArray bytes = terminalLines(caption, text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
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
    const QByteArray line = "\r\033[K" + Texts::batchProgress(m_status, m_value, m_maximum).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), m_err);
    std::fflush(m_err);
    m_lineShown = true;
}

void TerminalView::clearProgress()
{
    if (!m_lineShown)
        return;
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
    m_lineShown = false;
}

void TerminalView::showPictures(const PictureSet &pictures)
{
    const QSize size = pictures.source.innerSize();
    m_megapixels += double(size.width()) * size.height() / 1e6;
}
