#pragma once

#include "platform/DestinationFileSystem.h"
#include "platform/NativeNames.h"
#include "platform/ProgramStarter.h"
#include "platform/Volumes.h"
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Fakes of the services the windows and the shell commands are given.

// A box or message as "error|caption|text" or "info|caption|text".
inline QString messageLine(MessageIcon icon, const QString &caption, const QString &text)
{
    return (icon == MessageIcon::Error ? QStringLiteral("error|") : QStringLiteral("info|")) + caption + u'|' + text;
}

// Records every box instead of showing it; onShow lets a test act while a box is "open".
class RecordingBoxes : public MessageBoxes {
public:
    struct Shown {
        MessageIcon icon;
        QString caption;
        QString text;
    };
    QList<Shown> shown;
    std::function<void(const Shown &)> onShow;

    void show(QWidget *, MessageIcon icon, const QString &caption, const QString &text) override
    {
        shown.append({icon, caption, text});
        if (onShow)
            onShow(shown.last());
    }
    // The answer every location question gets, and the counts it was asked with.
    LocationAnswer locationAnswer = LocationAnswer::Cancel;
    QList<int> locationAsked;
    LocationAnswer askAboutLocation(QWidget *, int count) override
    {
        locationAsked.append(count);
        return locationAnswer;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }
    QStringList lines() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << messageLine(s.icon, s.caption, s.text);
        return out;
    }
};

// Writes what it records into its own list, or into a log the test shares with other
// recorders so that their order is checked too.
class Recorder {
public:
    Recorder() : m_log(recorded) {}
    explicit Recorder(QStringList &log) : m_log(log) {}
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    QStringList recorded;

protected:
    void record(const QString &line) { m_log << line; }

private:
    QStringList &m_log;
};

// Records each message as a messageLine.
class RecordingSink : public MessageSink, public Recorder {
public:
    using Recorder::Recorder;
    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        record(messageLine(icon, caption, text));
    }
};

// "/" plus what the test lists; roots named in notReady are listed but have no medium.
class FakeVolumes : public Volumes {
public:
    QStringList listed{QDir::toNativeSeparators(QDir::rootPath())}; // "/", or the system drive
    QStringList notReady;
    QStringList roots() const override { return listed; }
    bool isReady(const QString &root) const override { return listed.contains(root) && !notReady.contains(root); }
};

// Records what would be started, in order, as "folder|…", "browser|…" or "editor|…".
// starts: what each start reports back.
class RecordingStarter : public ProgramStarter, public Recorder {
public:
    using Recorder::Recorder;
    bool starts = true;

    bool openFolder(const QString &folder) override { return started(QStringLiteral("folder|") + folder); }
    bool openInBrowser(const QUrl &pageOrAddress) override
    {
        return started(QStringLiteral("browser|")
                       + (pageOrAddress.isLocalFile() ? QDir::fromNativeSeparators(NativeNames::pathOfFileUrl(pageOrAddress))
                                                     : pageOrAddress.toString()));
    }
    bool openInTextEditor(const QString &file) override { return started(QStringLiteral("editor|") + file); }

private:
    bool started(const QString &start)
    {
        record(start);
        return starts;
    }
};

// The destination's file system: the machine's own for types and locks unless the test says
// otherwise, and flushes recorded ("flush", their folders in flushed) instead of made.
// fileSystem: what every folder reports in place of the real one; heldElsewhere: every hold is
// refused; failingFlush: the folder a flush fails on, when it is among those flushed.
class FakeDestinationFiles : public DestinationFileSystem, public Recorder {
public:
    using Recorder::Recorder;
    std::optional<FileSystemInfo> fileSystem;
    bool heldElsewhere = false;
    QString failingFlush;
    QList<QStringList> flushed;

    FileSystemInfo fileSystemOf(const QString &folder) const override
    {
        return fileSystem ? *fileSystem : m_system.fileSystemOf(folder);
    }
    std::unique_ptr<Hold> hold(const QString &folder) override
    {
        return heldElsewhere ? nullptr : m_system.hold(folder);
    }
    std::optional<QString> flush(const QStringList &folders) override
    {
        record(QStringLiteral("flush"));
        flushed.append(folders);
        if (!failingFlush.isEmpty() && folders.contains(failingFlush))
            return failingFlush;
        return std::nullopt;
    }

private:
    SystemFileSystem m_system;
};
