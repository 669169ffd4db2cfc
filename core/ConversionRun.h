#pragma once

#include "core/EntryWork.h"
#include "core/ImageList.h"
#include "core/InputChecks.h"
#include "core/Limits.h"
#include "core/RunView.h"

#include <QList>
#include <QString>

#include <optional>

class DestinationFileSystem;
class EntryWorkers;
class Failure;
struct GalleryItem;
struct RunPlan;

// What a run leaves for the window: the surfaces as the last shown entry drew them, the
// destination root once the destination is known (empty before), and how it ended.
struct RunResult {
    enum class Outcome { Refused, Failed, Completed };
    PictureSet pictures;
    QString destinationRoot;
    Outcome outcome = Outcome::Refused;

    // Into the state kept across runs: the surfaces always, the destination root once known.
    void moveInto(PictureSet &keptPictures, QString &keptDestinationRoot) &&
    {
        keptPictures = std::move(pictures);
        if (!destinationRoot.isEmpty())
            keptDestinationRoot = std::move(destinationRoot);
    }
};

// The create command, on the list and the window's surfaces as they are; returns what the
// window keeps of it.
//
// Entries are loaded, scaled, encoded and written under hidden names on a pool of worker
// threads, a bounded number ahead, while every visible effect (files taking their names,
// preview, progress) happens here, in list order: when an entry fails, nothing of any later
// entry is left behind. It blocks until the run has ended; a window runs it on a thread of
// its own (BackgroundRun).
class ConversionRun {
public:
    // destinationFiles: the file system the run writes into (its name rules, the lock, the flush).
    ConversionRun(const ImageList &list, PictureSet pictures, RunView &view, DestinationFileSystem &destinationFiles);
    // Worker threads; 0 (the default) means one per core.
    void setThreads(int threads) { m_threads = threads; }
    // How many bytes the entries in flight may hold at once, by the reckoning of every buffer
    // their work allocates; an entry that alone would hold more is refused (OutOfMemory).
    void setMemoryBudget(qint64 bytes) { m_memoryBudget = bytes; }
    // Off: every keep-size thumbnail is made from pixels (for comparing the two paths).
    void setRequantize(bool on) { m_requantize = on; }
    // On: a destination whose parent folders are missing is made with them (the batch
    // command); off, as the window has it, only the last folder is made.
    void setCreateParents(bool on) { m_createParents = on; }
    // Off where no window shows the preview: the run then draws none (what it shows keeps the
    // pictures' sizes).
    void setPreviewDrawn(bool on) { m_previewDrawn = on; }
    // The most bytes the last run's entries held at once, by their own reckoning.
    qint64 peakMemoryInUse() const { return m_peakMemory; }
    RunResult run(const RunRequest &request);

private:
    // Where the run writes, from the destination as typed.
    struct Destination {
        QString typed;
        QString root; // ends with the native separator
        QString imageFolder;
        QString thumbnailFolder;
    };

    RunResult::Outcome runSteps(const RunRequest &request);
    // The steps in turn; each that can refuse shows why and returns nothing.
    std::optional<Destination> checkDestination(const RunRequest &request);
    std::optional<RunPlan> planEntries(const Destination &destination, bool copies);
    // With copies on, asks the view how to copy the photos that hold a position, when there
    // are any: true to copy them without it, nothing when the run is cancelled.
    std::optional<bool> askAboutLocation(bool copies);
    // Makes the destination folder when nothing stands there; true when it did.
    bool createDestination(const Destination &destination) const;
    // Refuses when another run holds the destination.
    bool holdsDestination(bool held, const Destination &destination);
    // The program's style sheet into a destination just made, or a word that there is none.
    void giveStyleSheet(const RunRequest &request, const Destination &destination);
    std::optional<RunSettings> checkSettings(const RunRequest &request, const Destination &destination);
    static void prepareFolders(const RunRequest &request, const Destination &destination);
    EntryOptions entryOptions(const RunSettings &settings, const Destination &destination) const;
    QList<GalleryItem> publishInOrder(EntryWorkers &workers);
    void finish(const RunSettings &settings, const Destination &destination, const QList<GalleryItem> &pageItems);
    void reportFailure(const Failure &failure);

    const QList<ImageEntry> m_entries; // a copy: the list may change once the run has begun
    PictureSet m_pictures;
    QString m_destinationRoot;
    RunView &m_view;
    DestinationFileSystem &m_destinationFiles;
    int m_threads = 0;
    qint64 m_memoryBudget = Limits::DefaultMemoryBudget;
    qint64 m_peakMemory = 0;
    bool m_requantize = true;
    bool m_createParents = false;
    bool m_previewDrawn = true;
};
