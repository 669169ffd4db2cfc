#pragma once

// The main window the window suites drive: on a temporary program folder, with recorded
// boxes and fake volumes.
#include "core/jpeg/JpegWriter.h"
#include "core/SourceImage.h"
#include "platform/NativeNames.h"
#include "tests/Fakes.h"
#include "tests/TestFiles.h"
#include "ui/DriveList.h"
#include "ui/FileList.h"
#include "ui/FolderList.h"
#include "ui/MainWindow.h"
#include "ui/PanelStatusBar.h"
#include "ui/PictureBox.h"

#include <QtTest>

#include <optional>
#include <QtWidgets>

#include <functional>
#include <memory>

using namespace TestFiles;

inline const QString Sep = QDir::separator();

// A list's text with {dir} for folder ("{dir}/" for it and the system's separator) and {root}
// for the system drive.
inline QString inFolder(QString text, const QString &folder)
{
    return text.replace(QStringLiteral("{dir}/"), folder + Sep)
        .replace(QStringLiteral("{dir}"), folder)
        .replace(QStringLiteral("{root}"), QDir::toNativeSeparators(QDir::rootPath()));
}

// One main window on a temporary program folder, with recorded boxes and fake volumes.
struct Window {
    QTemporaryDir program;
    QTemporaryDir work;
    RecordingBoxes boxes;
    FakeVolumes volumes;
    RecordingStarter starter;
    FakeDestinationFiles destinationFiles;
    std::unique_ptr<MainWindow> form;
    QString programSubfolder; // the program lies there below `program` when set
    QString previousSettings; // an older app.ini the window may read

    Window()
    {
        volumes.listed << vol() << QStringLiteral("/no-such-volume");
        volumes.notReady << QStringLiteral("/no-such-volume");
    }

    QString prog() const
    {
        const QString root = QDir::toNativeSeparators(program.path());
        return programSubfolder.isEmpty() ? root : root + Sep + programSubfolder;
    }
    // A folder of the work area that the fake volumes list as a drive of its own.
    QString vol() const { return QDir::toNativeSeparators(work.path()) + Sep + QStringLiteral("vol"); }
    QString ini() const { return prog() + Sep + QStringLiteral("app.ini"); }
    // "/" alone is the system drive; a separator after {vol} is the system's own.
    QString expand(QString text) const
    {
        if (text == u"/")
            return QDir::toNativeSeparators(QDir::rootPath());
        return text.replace(QStringLiteral("{vol}/"), vol() + Sep)
            .replace(QStringLiteral("{vol}"), vol())
            .replace(QStringLiteral("{prog}"), prog())
            .replace(QStringLiteral("{cwd}"), QDir::toNativeSeparators(QDir::currentPath()));
    }

    MainWindow &open(bool shown = true)
    {
        QDir().mkpath(vol() + Sep + QStringLiteral("photos"));
        form = std::make_unique<MainWindow>(MainWindowServices{prog(), prog(), boxes, volumes, starter, destinationFiles, previousSettings});
        if (shown) {
            form->show();
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get()))
                qWarning("main window not active");
        }
        return *form;
    }

    template <class T = QWidget>
    T *get(const QString &name) const
    {
        T *widget = form->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    QString focusName() const { return form->focusWidget() ? form->focusWidget()->objectName() : QString(); }
    ImageList &list() const { return *qobject_cast<ImageList *>(get<QListView>(QStringLiteral("List1"))->model()); }
    QStringList entries() const
    {
        QStringList out;
        for (const ImageEntry &e : list().entries())
            out << e.fileName + QLatin1Char('|') + e.folder;
        return out;
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (int r = 0; r < list().count(); ++r)
            if (list().isSelected(r))
                rows << r;
        return rows;
    }
    const PictureSurface &preview() const { return get<PictureBox>(QStringLiteral("Picture3"))->surface(); }
    QString statusText() const { return get<PanelStatusBar>(QStringLiteral("StatusBar1"))->simpleText(); }
    // Lets the latest clicked file's preview arrive.
    void waitForPreview() const
    {
        QSignalSpy settled(form.get(), &MainWindow::previewSettled);
        if (form->isPreviewPending())
            QVERIFY(settled.wait(30000));
    }
    // Lets a run the create button started go on to its end.
    void waitForRun() const
    {
        QSignalSpy ended(form.get(), &MainWindow::runEnded);
        if (form->isRunning())
            QVERIFY(ended.wait(120000));
    }

    void showFolder(const QString &folder) const
    {
        QCOMPARE(get<FolderList>(QStringLiteral("Dir1"))->setPath(folder), FolderList::OpenResult::Opened);
    }
    void drop(const QList<QUrl> &urls) const
    {
        QMimeData mime;
        mime.setUrls(urls);
        QVERIFY(dropMime(&mime));
    }
    bool dropMime(const QMimeData *mime) const
    {
        QWidget *target = get<QListView>(QStringLiteral("List1"))->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return true;
    }
    // A click whose preview, if any, is left to arrive when it will.
    void pressRow(const QString &viewName, int row) const
    {
        auto *view = get<QListView>(viewName);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, view->modelColumn())).center());
    }
    void clickRow(const QString &viewName, int row, Qt::KeyboardModifiers modifiers = {},
                  bool doubleClick = false) const
    {
        auto *view = get<QListView>(viewName);
        const QRect rect = view->visualRect(view->model()->index(row, view->modelColumn()));
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
        if (doubleClick) {
            // The second press of a double click arrives as the double-click event itself.
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, modifiers, rect.center());
        }
        waitForPreview();
    }
};

inline QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}
