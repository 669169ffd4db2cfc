#pragma once

#include "core/Failure.h"
#include "core/Messages.h"

struct PictureSet;

enum class FocusTarget { WidthEdit, DestinationEdit, QualityEdit, ImageList };

// How copies of photos that hold the position where they were taken are made, or no run.
enum class LocationAnswer { CopyWithout, CopyAsTheyAre, Cancel };

// What a conversion run shows, beside its message boxes. The window implements it on its
// controls; tests record the calls.
class RunView : public MessageSink {
public:
    virtual void focusControl(FocusTarget target) = 0;
    // The surfaces were redrawn (or the preview erased): show them.
    virtual void showPictures(const PictureSet &pictures) = 0;
    // Lays the progress bar over the status bar's "Progress" panel, brings it to the front,
    // sets its range and makes it visible.
    virtual void showProgressBar(int minimum, int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void hideProgressBar() = 0;
    virtual void setStatusText(const QString &text) = 0;
    // Copies are asked for and count photos of the list hold a position: asked once, before
    // anything is written; returns when answered.
    virtual LocationAnswer askAboutLocation(int count) = 0;
    // A failure that ended the run. The window's box names no path for a destination that
    // leads nowhere: the destination box beside it says which.
    virtual void showFailure(const Failure &failure)
    {
        showError(*this, failure.number() == PathNotFound
                             ? Texts::BadDestination
                             : Texts::failureMessage(failure.description(), failure.number(), failure.source()));
    }
};
