/*
 * Takes the place of a run's display in tests: nothing is drawn, and what the run asks to show is
 * kept for later checks. Each override updates typed fields and adds one short text to a shared
 * event list, so a test can check values as well as the order across different kinds of call. The
 * lists are never cleared here, so a view used for two runs holds the records of both.
 */
#pragma once

#include "core/Scaling.h"
#include "core/RunView.h"

#include <QList>
#include <QString>
#include <QStringList>

// A RunView that records what a run shows, in order.
class RecordingView : public RunView {
public:
    struct Message {
        MessageIcon icon;
        QString caption;
        QString text;
    };
    QList<Message> messages;
    QList<FocusTarget> focus;
    QList<int> progressValues;
    QStringList statusTexts;
    QStringList events; // coarse order of everything
    bool progressVisible = false;
    // Stays -1 until a bar is shown; hiding the bar keeps the last maximum.
    int progressMaximum = -1;
    QSize lastPreviewInner;
    int previewsDrawn = 0; // shown with a drawn preview image

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        messages.append({icon, caption, text});
        events << QStringLiteral("message:") + text;
    }
    void focusControl(FocusTarget target) override
    {
        focus.append(target);
        // The event omits the target: the nth "focus" event belongs to the nth entry of the focus
        // list.
        events << QStringLiteral("focus");
    }
    void showPictures(const PictureSet &pictures) override
    {
        lastPreviewInner = pictures.preview.innerSize();
        // A null image adds 0 yet still logs "preview", so those events can outnumber
        // previewsDrawn.
        previewsDrawn += pictures.preview.image().isNull() ? 0 : 1;
        events << QStringLiteral("preview");
    }
    void showProgressBar(int minimum, int maximum) override
    {
        Q_UNUSED(minimum);
        progressVisible = true;
        progressMaximum = maximum;
        events << QStringLiteral("progress:show");
    }
    void setProgressValue(int value) override
    {
        progressValues.append(value);
        events << QStringLiteral("progress:%1").arg(value);
    }
    void hideProgressBar() override
    {
        progressVisible = false;
        events << QStringLiteral("progress:hide");
    }
    void setStatusText(const QString &text) override
    {
        statusTexts.append(text);
        events << QStringLiteral("status:") + text;
    }
    // The answer every location question gets, and the counts it was asked with.
    LocationAnswer locationAnswer = LocationAnswer::Cancel;
    QList<int> locationAsked;
    // Answers at once with the preset value, so a test wanting anything but Cancel sets
    // locationAnswer before the run.
    LocationAnswer askAboutLocation(int count) override
    {
        locationAsked.append(count);
        events << QStringLiteral("location:%1").arg(count);
        return locationAnswer;
    }
    QStringList messageTexts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }
};
