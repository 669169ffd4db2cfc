#pragma once

#include "core/RunView.h"
#include "core/Scaling.h"

#include <QString>

#include <optional>

// The controls a run reads, taken once when the create button is pressed.
struct RunRequest {
    QString widthText;
    QString destinationText;
    QString qualityText;
    bool copyOriginals = true;
    bool writePage = true;
    bool progressive = false;
    bool keepSize = false;
    QString programFolder; // where sample.css lies
};

// What a run works with once its checks have passed; no text is parsed after them.
struct RunSettings {
    ThumbnailWidth width;
    int quality = 50; // 1 to 100
    bool progressive = false;
    bool copyOriginals = true;
    bool writePage = true;
    QString destinationRoot; // ends with the native separator
    QString programFolder;
};

// Each check refuses by showing its message and moving the focus to its box, and then
// returns nothing.
// The width: any run of half-width digits (0 included: the scaling refuses it), or anything
// when the size is kept.
std::optional<ThumbnailWidth> checkWidthText(const QString &text, bool keepSize, RunView &view);
// The message the width check shows for this text, or nothing when it passes.
QString widthRefusal(const QString &text, bool keepSize);
// The quality: half-width digits from 1 to 100.
std::optional<int> checkQualityText(const QString &text, RunView &view);
// The message the quality check shows for this text, or nothing when it passes.
QString qualityRefusal(const QString &text);
// Both checks in turn, then the settings of the run into destinationRoot.
std::optional<RunSettings> checkRunRequest(const RunRequest &request, const QString &destinationRoot, RunView &view);
