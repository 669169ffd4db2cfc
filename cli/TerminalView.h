#pragma once

#include "core/RunView.h"

#include <cstdio>

// A run's view on a terminal: errors on standard error, other messages on standard output,
// each line of a message a line of its own; the status text and the progress as one line
// redrawn in place on standard error when that is a terminal, and not at all otherwise.
class TerminalView : public RunView {
public:
    TerminalView(std::FILE *out, std::FILE *err, bool progressLine);
    ~TerminalView() override;

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override;
    void focusControl(FocusTarget) override {}
    // Each entry's pictures are shown once, in list order.
    void showPictures(const PictureSet &pictures) override;
    void showProgressBar(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void hideProgressBar() override;
    void setStatusText(const QString &text) override;

    int errorsShown() const { return m_errors; }
    // The megapixels of the source pictures shown so far.
    double megapixelsShown() const { return m_megapixels; }

private:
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
    double m_megapixels = 0;
};
