/*
 * Turns the typed width and quality into checked numbers, or into an error box and a focus move.
 * The refusal functions only choose a message; the check functions show it through the view or
 * convert the text. checkRunRequest runs the width check before the quality check and builds the
 * run's settings only when both pass.
 */
#include "core/InputChecks.h"

#include "core/Messages.h"

namespace {

// Empty text passes, since no character fails the loop, so callers test for emptiness first. A
// sign, a decimal point or a full-width digit fails.
bool isHalfWidthDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

void refuse(RunView &view, const QString &text, FocusTarget focus)
{
    // showMessage returns once the box is closed, so the focus moves after that.
    showError(view, text);
    view.focusControl(focus);
}

} // namespace

QString widthRefusal(const QString &text, bool keepSize)
{
    if (keepSize)
        return QString();
    if (text.isEmpty())
        return Texts::EmptyInput;
    if (!isHalfWidthDigits(text))
        return Texts::NotHalfWidthDigits;
    return QString();
}

std::optional<ThumbnailWidth> checkWidthText(const QString &text, bool keepSize, RunView &view)
{
    if (keepSize)
        return ThumbnailWidth{.keepSize = true};
    const QString refusal = widthRefusal(text, keepSize);
    if (!refusal.isEmpty()) {
        refuse(view, refusal, FocusTarget::WidthEdit);
        return std::nullopt;
    }
    // Digits of any length: a width too large for a picture is refused by its sizing.
    return ThumbnailWidth{.pixels = text.toDouble()};
}

QString qualityRefusal(const QString &text)
{
    if (text.isEmpty())
        return Texts::EmptyInput;
    if (!isHalfWidthDigits(text))
        return Texts::NotHalfWidthDigits;
    // Read as a double so that a long row of digits cannot wrap round: 4294967297 stays above 100
    // and is refused.
    const double value = text.toDouble();
    if (value < 1 || value > 100)
        return Texts::QualityRange;
    return QString();
}

std::optional<int> checkQualityText(const QString &text, RunView &view)
{
    const QString refusal = qualityRefusal(text);
    if (!refusal.isEmpty()) {
        refuse(view, refusal, FocusTarget::QualityEdit);
        return std::nullopt;
    }
    // Only digits worth 1 to 100 get here, so the cast loses nothing: 007 gives 7.
    return int(text.toDouble());
}

std::optional<RunSettings> checkRunRequest(const RunRequest &request, const QString &destinationRoot, RunView &view)
{
    const std::optional<ThumbnailWidth> width = checkWidthText(request.widthText, request.keepSize, view);
    // Stopping at the first refusal keeps it to one box for each request.
    if (!width)
        return std::nullopt;
    const std::optional<int> quality = checkQualityText(request.qualityText, view);
    if (!quality)
        return std::nullopt;
    return RunSettings{.width = *width,
                       .quality = *quality,
                       .progressive = request.progressive,
                       .copyOriginals = request.copyOriginals,
                       .writePage = request.writePage,
                       .destinationRoot = destinationRoot,
                       .programFolder = request.programFolder};
}
