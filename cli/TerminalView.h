#pragma once

#include "core/RunView.h"

#include <cstdio>
#include <optional>

// A run's view on a terminal: each error one line on standard error in the command's own form
// (Texts::batchLine), other messages on standard output, each line of a message a line of its
// own; the status text and the progress as one line redrawn in place on standard error when
// that is a terminal, and not at all otherwise. A write that fails is remembered, not retried.
class TerminalView : public RunView {
public:
    TerminalView(std::FILE *out, std::FILE *err, bool progressLine);
    ~TerminalView() override;

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override;
    void showFailure(const Failure &failure) override;
    void focusControl(FocusTarget) override {}
    // Each entry's pictures are shown once, in list order.
    void showPictures(const PictureSet &pictures) override;
    void showProgressBar(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void hideProgressBar() override;
    void setStatusText(const QString &text) override;

    // Text on standard output (the help, the version).
    void print(const QString &text);
    // The answer to the location question; none answers CopyAsTheyAre with a warning.
    void setLocationAnswer(std::optional<LocationAnswer> answer) { m_locationAnswer = answer; }
    LocationAnswer askAboutLocation(int count) override;
    // Text on standard error as it stands (a usage error).
    void printError(const QString &text);
    // One refusal line on standard error, counted as an error shown.
    void showRefusal(const QString &file, const QString &message, int number);

    int errorsShown() const { return m_errors; }
    // The errno of the first failed write to standard output, 0 when none failed.
    int outputError() const { return m_outError; }
    bool errorOutputFailed() const { return m_errFailed; }
    // The megapixels of the source pictures shown so far.
    double megapixelsShown() const { return m_megapixels; }

private:
    void writeOut(const QByteArray &bytes);
    void writeErr(const QByteArray &bytes);
    void drawProgress();
    void clearProgress();

    std::FILE *m_out;
    std::FILE *m_err;
    const bool m_progressLine;
    bool m_lineShown = false;
    bool m_barShown = false;
    int m_value = 0;
    int m_maximum = 0;
    QString m_status;
    int m_errors = 0;
    int m_outError = 0;
    bool m_errFailed = false;
    double m_megapixels = 0;
    std::optional<LocationAnswer> m_locationAnswer;
};
