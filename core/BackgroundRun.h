#pragma once

#include "core/ConversionRun.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

// A conversion run on a thread of its own, for a window that must keep painting while it
// works. Every call the run makes on the view is carried out on this object's thread (the
// view's), in the order the run made it; a message's call returns to the run only once the
// view has shown it (the box has been closed), so what follows waits for the user as in a
// run on the view's own thread.
class BackgroundRun : public QObject {
    Q_OBJECT
public:
    // The list's entries are copied now; view and destinationFiles must outlive this object.
    BackgroundRun(const ImageList &list, PictureSet pictures, RunView &view, DestinationFileSystem &destinationFiles,
                  QObject *parent = nullptr);
    // Waits for the run to end (without showing anything more of it).
    ~BackgroundRun() override;

    void start(const RunRequest &request);
    // After finished(): what the run left.
    RunResult takeResult() { return std::move(m_result); }

signals:
    // On this object's thread, after every call of the run on the view has been carried out.
    void finished();

private:
    class Relay;

    std::unique_ptr<Relay> m_relay;
    ConversionRun m_run;
    RunRequest m_request;
    RunResult m_result;
    std::unique_ptr<QThread> m_thread;
};
