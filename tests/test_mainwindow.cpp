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

namespace {

const QString Sep = QDir::separator();

// One main window on a temporary program folder, with recorded boxes and fake volumes.
struct Window {
    QTemporaryDir program;
    QTemporaryDir work;
    RecordingBoxes boxes;
    FakeVolumes volumes;
    RecordingStarter starter;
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
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{vol}"), vol())
            .replace(QStringLiteral("{prog}"), prog())
            .replace(QStringLiteral("{cwd}"), QDir::toNativeSeparators(QDir::currentPath()));
    }

    MainWindow &open(bool shown = true)
    {
        QDir().mkpath(vol() + Sep + QStringLiteral("photos"));
        form = std::make_unique<MainWindow>(MainWindowServices{prog(), prog(), boxes, volumes, starter, previousSettings});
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

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void progressBarLiesOverItsPanel()
    {
        QCOMPARE(progressBarGeometry(QRect(0, 412, 664, 26), QRect(96, 412, 664, 26)), QRect(116, 419, 544, 16));
    }

    void window()
    {
        Window w;
        MainWindow &form = w.open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Thumbwright"));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.centralWidget()->size(), QSize(664, 438));
        QCOMPARE(form.centralWidget()->y(), form.menuBar()->height());
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        const QPoint screenCentre = form.screen()->availableGeometry().center();
        QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 2, "not centred");
        // The font itself holds Japanese, so captions never depend on a fallback.
        QVERIFY(QFontMetrics(form.font()).inFont(QChar(u'覧')));
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        const QString win = QStringLiteral("client");
        const QString f1 = QStringLiteral("Frame1");
        const QString f2 = QStringLiteral("Frame2");
        auto row = [](const char *name, const QString &parent, QRect place) {
            QTest::newRow(name) << QString::fromLatin1(name) << parent << place;
        };
        row("Drive1", win, {12, 12, 193, 20});
        row("Dir1", win, {12, 36, 189, 132});
        row("File1", win, {12, 180, 189, 198});
        row("Command3", win, {116, 384, 85, 25});
        row("Picture3", win, {212, 12, 193, 129});
        row("Picture1", win, {276, 44, 69, 53});
        row("Picture2", win, {276, 120, 200, 150}); // sized 200 x 150 by the start-up
        row("Label1_4", win, {212, 164, 40, 12});
        row("List1", win, {208, 180, 197, 196});
        row("List2", win, {224, 208, 49, 52});
        row("Command1", win, {320, 384, 85, 25});
        row("Frame1", win, {420, 6, 233, 337});
        row("Label1_0", f1, {20, 24, 72, 12});
        row("Text1", f1, {100, 20, 33, 21});
        row("Label1_1", f1, {140, 24, 49, 17});
        row("Check4", f1, {20, 44, 173, 17});
        row("Label1_8", f1, {40, 68, 169, 17});
        row("Label1_5", f1, {20, 92, 72, 12});
        row("Text3", f1, {100, 88, 33, 21});
        row("Label1_7", f1, {68, 116, 109, 13});
        row("Label1_6", f1, {40, 136, 175, 12});
        row("Check3", f1, {20, 156, 149, 17});
        row("Frame2", f1, {20, 180, 201, 77});
        row("Check2", f2, {20, 24, 149, 17});
        row("Check1", f2, {20, 48, 173, 17});
        row("Label1_3", f1, {20, 266, 36, 12});
        row("Command4", f1, {60, 264, 37, 17});
        row("Text2", f1, {20, 288, 201, 18});
        row("Label1_9", f1, {20, 312, 159, 12});
        row("Command2", win, {568, 350, 85, 25});
        row("Command5", win, {568, 384, 85, 25});
        row("ProgressBar1", win, {116, 417, 109, 17});
        row("StatusBar1", win, {0, 412, 664, 26});
    }
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        Window w;
        w.open(false);
        QWidget *control = w.get(name);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), place);
    }

    // Every caption fits its place in the window's font.
    void captionsFit()
    {
        Window w;
        MainWindow &form = w.open(false);
        for (QLabel *label : form.findChildren<QLabel *>())
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        for (QCheckBox *box : form.findChildren<QCheckBox *>())
            QVERIFY2(box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                             + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box)
                             + box->fontMetrics().horizontalAdvance(box->text())
                         <= box->width(),
                     qPrintable(box->objectName()));
        for (QPushButton *button : form.findChildren<QPushButton *>())
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 4 <= button->width(),
                     qPrintable(button->objectName()));
        for (QGroupBox *frame : form.findChildren<QGroupBox *>())
            QVERIFY2(frame->fontMetrics().horizontalAdvance(frame->title()) <= frame->width(),
                     qPrintable(frame->objectName()));
    }

    void menus()
    {
        Window w;
        MainWindow &form = w.open(false);
        QStringList bar;
        for (QAction *top : form.menuBar()->actions()) {
            QStringList line{top->menu()->objectName() + QLatin1Char('=') + top->text()};
            for (QAction *item : top->menu()->actions())
                line << item->objectName() + QLatin1Char('=') + item->text();
            bar << line.join(QLatin1Char(' '));
        }
        QCOMPARE(bar, (QStringList{QStringLiteral("menuFile=ファイル(&F) menuEnd=終了(&E)"),
                                   QStringLiteral("menuEdit=表示(&V) menuIe=IEで確認(&O) menuSc=ソースの表示(&V)"),
                                   QStringLiteral("menuHelp=ヘルプ(&H) menuVer=バージョン情報(&A)")}));
    }

    void tabOrder()
    {
        Window w;
        w.open();
        QCOMPARE(w.focusName(), QStringLiteral("Drive1"));
        QStringList walked;
        for (int i = 0; i < 15; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << w.focusName();
        }
        QCOMPARE(walked, (QStringList{"Dir1", "File1", "Command3", "List1", "Command1", "Text1", "Text3", "Check3",
                                      "Command4", "Text2", "Command2", "Command5", "Picture3", "Check1", "Check2"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(w.focusName(), QStringLiteral("Drive1")); // after Check4, round again
        QVERIFY(w.boxes.shown.isEmpty());
    }

    // A screen reader names each control by the caption a sighted user reads beside it and
    // reads the note that goes with a box; the lists and the preview have names of their own.
    // (A drop-down list such as the drives speaks its current entry here.)
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("description");
        auto row = [](const char *name, const char *spoken, const char *description = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(spoken) << QString::fromUtf8(description);
        };
        row("Dir1", "フォルダ");
        row("File1", "ファイル");
        row("Command3", "一覧へ追加");
        row("List1", "一覧");
        row("Command1", "一覧から削除");
        row("Picture3", "プレビュー");
        row("Text1", "圧縮後の横幅", "ピクセル");
        row("Check4", "サイズを変更しない");
        row("Text3", "圧縮後の画質", "入力範囲 ： 1～100");
        row("Check3", "プログレッシブ保存");
        row("Check2", "HTMLファイルを作成する");
        row("Check1", "Web用に元画像をコピーする");
        row("Command4", "変更");
        row("Text2", "保存先", "（存在しない場合は作成します）");
        row("Command2", "作成");
        row("Command5", "保存先を開く");
    }
    void accessibleNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        QFETCH(QString, description);
        Window w;
        w.open();
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(w.get(name));
        QVERIFY(control);
        QCOMPARE(control->text(QAccessible::Name), spoken);
        QCOMPARE(control->text(QAccessible::Description), description);
    }

    // No two controls the keyboard reaches sound alike, and none is nameless.
    void everyControlHasItsOwnName()
    {
        Window w;
        w.open();
        QHash<QString, QString> byName;
        for (QWidget *widget : w.form->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()
                || qobject_cast<QAbstractScrollArea *>(widget->parentWidget()))
                continue;
            const QString spoken = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            QVERIFY2(!spoken.isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(!byName.contains(spoken),
                     qPrintable(widget->objectName() + QStringLiteral(" sounds like ") + byName.value(spoken)));
            byName.insert(spoken, widget->objectName());
        }
        QVERIFY(byName.size() >= 17);
    }

    void stateAfterStartUp()
    {
        Window w;
        w.open();
        for (const char *hidden : {"Picture1", "Picture2", "List2", "ProgressBar1"})
            QVERIFY2(w.get(QString::fromLatin1(hidden))->isHidden(), hidden);
        QVERIFY(w.get(QStringLiteral("Picture3"))->isVisible());
        QCOMPARE(w.get<PictureBox>(QStringLiteral("Picture2"))->surface().outerSize(), QSize(200, 150));
        auto *status = w.get<PanelStatusBar>(QStringLiteral("StatusBar1"));
        // The unnamed panel, then Progress running past the bar's right edge: nothing else shows.
        QCOMPARE(status->panelRect(QString()), QRect(0, 0, 96, 26));
        QCOMPARE(status->panelRect(QStringLiteral("Progress")), QRect(96, 0, 664, 26));
        QCOMPARE(status->width(), 664);
        QVERIFY(w.get<QCheckBox>(QStringLiteral("Check1"))->isChecked());
        QVERIFY(w.get<QCheckBox>(QStringLiteral("Check2"))->isChecked());
        QVERIFY(!w.get<QCheckBox>(QStringLiteral("Check3"))->isChecked());
        QVERIFY(!w.get<QCheckBox>(QStringLiteral("Check4"))->isChecked());
        QVERIFY(w.get(QStringLiteral("Text1"))->isEnabled());
        QCOMPARE(w.list().count(), 0);
        // List2 is the folder column of the same list.
        QCOMPARE(w.get<QListView>(QStringLiteral("List2"))->model(), &w.list());
        QCOMPARE(w.get<QListView>(QStringLiteral("List2"))->modelColumn(), int(ImageList::FolderColumn));
    }

    void settingsAtStartUp_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("destinationText");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        const QStringList notReady{Texts::DriveNotReady};
        QTest::newRow("no file") << false << QByteArray() << "/" << "{cwd}" << "200" << "50" << "{prog}" << none;
        QTest::newRow("empty file") << true << QByteArray() << "/" << "{cwd}" << "200" << "50" << "" << none;
        QTest::newRow("five lines, empty destination")
            << true << QByteArray("[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]\r\n") << "{vol}"
            << "{vol}/photos" << "640" << "80" << "{prog}" << none;
        QTest::newRow("missing folder: system drive, later lines still applied")
            << true << QByteArray("[Drv]{vol}\r\n[Fld]{vol}/gone\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]/out\r\n") << "/"
            << "/" << "640" << "80" << "/out" << none;
        QTest::newRow("unknown drive: message, later lines applied")
            << true << QByteArray("[Drv]/unlisted\r\n[Scp]640\r\n") << "/" << "{cwd}" << "640" << "50" << "" << notReady;
        QTest::newRow("drive not ready: one message, back on the system drive")
            << true << QByteArray("[Drv]/no-such-volume\r\n[Qlt]70\r\n") << "/" << "/" << "200" << "70" << ""
            << notReady;
        QTest::newRow("lower-case tags passed over")
            << true << QByteArray("[scp]640\r\n[qlt]80\r\n[sav]/x\r\n[Fld]{vol}\r\n") << "/" << "{vol}" << "200" << "50"
            << "" << none;
        QTest::newRow("repeated tags: the last stands")
            << true << QByteArray("[Scp]100\r\n[Scp]640\r\n[Sav]/a\r\n[Sav]/b\r\n[Qlt]\r\n") << "/" << "{cwd}" << "640"
            << "" << "/b" << none;
    }
    void settingsAtStartUp()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, ini);
        QFETCH(QString, drive);
        QFETCH(QString, folder);
        QFETCH(QString, width);
        QFETCH(QString, quality);
        QFETCH(QString, destinationText);
        QFETCH(QStringList, messages);
        Window w;
        if (present)
            writeFile(w.ini(), w.expand(QString::fromUtf8(ini)).toUtf8());
        w.open(false);
        QCOMPARE(w.get<DriveList>(QStringLiteral("Drive1"))->drive(), w.expand(drive));
        QCOMPARE(w.get<FolderList>(QStringLiteral("Dir1"))->path(), w.expand(folder));
        QCOMPARE(w.get<FileList>(QStringLiteral("File1"))->path(), w.expand(folder));
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text1"))->text(), width);
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text3"))->text(), quality);
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(), w.expand(destinationText));
        QCOMPARE(w.boxes.texts(), messages);
        for (const RecordingBoxes::Shown &shown : w.boxes.shown)
            QCOMPARE(shown.caption, Texts::CaptionError);
    }

    // Whatever the file held, a close leaves exactly the five lines of the controls.
    void closeWritesFiveLines()
    {
        Window w;
        writeFile(w.ini(), w.expand(QStringLiteral("junk\r\n[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Qlt]80\r\n[Xyz]1\r\n")).toUtf8());
        MainWindow &form = w.open();
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(QStringLiteral("/out/写真"));
        w.get<QCheckBox>(QStringLiteral("Check4"))->click(); // empties the width
        w.get<QAction>(QStringLiteral("menuEnd"))->trigger();
        QVERIFY(!form.isVisible());
        QCOMPARE(QString::fromUtf8(readFile(w.ini())),
                 w.expand(QStringLiteral("[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Scp]\r\n[Qlt]80\r\n[Sav]/out/写真\r\n")));
        QVERIFY(w.boxes.shown.isEmpty());
    }

    // An upgrade keeps the settings: the older app.ini is read while the settings folder holds
    // none, the close writes the settings folder's own, and that one is read from then on.
    void previousSettingsReadOnce()
    {
        Window w;
        w.previousSettings = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("app.ini");
        const QByteArray previous("[Scp]640\r\n[Qlt]80\r\n[Sav]/old\r\n");
        writeFile(w.previousSettings, previous);
        w.open(false);
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text1"))->text(), QStringLiteral("640"));
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text3"))->text(), QStringLiteral("80"));
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("/old"));
        w.get<QLineEdit>(QStringLiteral("Text3"))->setText(QStringLiteral("90"));
        w.form->close();
        QVERIFY(readFile(w.ini()).contains("[Scp]640\r\n[Qlt]90\r\n[Sav]/old\r\n"));
        QCOMPARE(readFile(w.previousSettings), previous);
        w.open(false);
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text3"))->text(), QStringLiteral("90"));
        QVERIFY(w.boxes.shown.isEmpty());
    }

    // An installed program proposes a folder of its own in the pictures folder; the first run
    // makes it like any new destination (style sheet included) and leaves the home folder as
    // it was.
    void installedProgramsFirstDestination()
    {
        Window w;
        w.programSubfolder = QStringLiteral("bin");
        QVERIFY(QDir().mkpath(w.prog()));
        const QString data = QDir::toNativeSeparators(w.program.path()) + Sep + "share" + Sep + "thumbwright";
        QVERIFY(QDir().mkpath(data));
        writeFile(data + Sep + QStringLiteral("sample.css"), "body{}");
        const QString home = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("home");
        QVERIFY(QDir().mkpath(home + Sep + QStringLiteral("Pictures")));
        const TestFiles::ScopedEnv homeEnv("HOME", home);
        const TestFiles::ScopedEnv configEnv("XDG_CONFIG_HOME", w.work.path() + QStringLiteral("/config"));
        w.open();
        const QString gallery = home + Sep + QStringLiteral("Pictures") + Sep + QStringLiteral("Thumbwright");
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(), gallery);
        QVERIFY(!QFileInfo::exists(gallery));
        const QString photo = w.vol() + Sep + QStringLiteral("photos") + Sep + QStringLiteral("a.jpg");
        writePicture(photo, QSize(64, 48));
        w.drop({fileUrl(photo)});
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::RunComplete});
        QCOMPARE(SourceImage::open(gallery + Sep + "image" + Sep + "Thumbnail" + Sep + "sa.jpeg").size(), QSize(200, 150));
        QVERIFY(QFileInfo(gallery + Sep + QStringLiteral("sample.html")).isFile());
        QCOMPARE(readFile(gallery + Sep + QStringLiteral("sample.css")), QByteArray("body{}"));
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Pictures")});
    }

    // The menu and shell commands hand the destination, unchanged, to the starter as one path;
    // once the destination is gone, each names what is missing and starts nothing.
    void shellCommandsFromTheWindow()
    {
        Window w;
        w.open();
        const QString dest = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("web dir; rm -rf x");
        const QString thumbnails = dest + Sep + "image" + Sep + "Thumbnail";
        const QString page = dest + Sep + "sample.html";
        QVERIFY(QDir().mkpath(thumbnails));
        writeFile(page, "<html>");
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(dest);
        const auto allThree = [&] {
            w.get<QPushButton>(QStringLiteral("Command5"))->click();
            w.get<QAction>(QStringLiteral("menuIe"))->trigger();
            w.get<QAction>(QStringLiteral("menuSc"))->trigger();
        };
        allThree();
        QCOMPARE(w.starter.recorded, (QStringList{QStringLiteral("folder|") + thumbnails, QStringLiteral("browser|") + page,
                                                 QStringLiteral("editor|") + page}));
        QCOMPARE(w.boxes.texts(), (QStringList{Texts::OpeningPage, Texts::OpeningPage}));
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionInformation);

        QVERIFY(QDir(dest).removeRecursively());
        w.starter.recorded.clear();
        w.boxes.shown.clear();
        allThree();
        QCOMPARE(w.starter.recorded, QStringList{});
        QCOMPARE(w.boxes.texts(),
                 (QStringList{Texts::FolderNotFound + Texts::CRLF + thumbnails, Texts::OpeningPage,
                              Texts::PageNotFound + Texts::CRLF + page, Texts::OpeningPage,
                              Texts::PageNotFound + Texts::CRLF + page}));
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionError);
    }

    // 変更 opens the destination dialog modally; only OK writes the destination box.
    void destinationDialogFromTheWindow_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK writes the folder shown") << true;
        QTest::newRow("cancel keeps the text") << false;
    }
    void destinationDialogFromTheWindow()
    {
        QFETCH(bool, ok);
        Window w;
        w.open();
        const QString dest = w.vol() + Sep + QStringLiteral("photos");
        auto *destinationEdit = w.get<QLineEdit>(QStringLiteral("Text2"));
        destinationEdit->setText(dest + Sep);
        QString modalName;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            modalName = dialog->objectName();
            dialog->findChild<QPushButton *>(ok ? QStringLiteral("Command1") : QStringLiteral("Command2"))->click();
        });
        w.get<QPushButton>(QStringLiteral("Command4"))->click();
        QCOMPARE(modalName, QStringLiteral("Form3"));
        QCOMPARE(destinationEdit->text(), ok ? dest : dest + Sep);
    }

    void aboutBoxIsModal()
    {
        Window w;
        w.open();
        QString modalName;
        QTimer::singleShot(0, [&] {
            QWidget *about = QApplication::activeModalWidget();
            QVERIFY(about);
            modalName = about->objectName();
            about->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        });
        w.get<QAction>(QStringLiteral("menuVer"))->trigger();
        QCOMPARE(modalName, QStringLiteral("frmVer"));
    }

    // The window still closes, but says the settings were not kept and why: a folder where
    // the file should go, or a write that does not reach the file (a file size limit lets
    // only the first bytes through, as a full disk would).
    void closeReportsUnwritableSettings_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::addColumn<int>("number");
        QTest::newRow("folder in the way") << false << 75;
        QTest::newRow("write cut short") << true << 61;
    }
    void closeReportsUnwritableSettings()
    {
        QFETCH(bool, sizeLimit);
        QFETCH(int, number);
        Window w;
        if (!sizeLimit)
            QVERIFY(QDir().mkpath(w.ini()));
        else
            writeFile(w.ini(), "[Scp]640\r\n");
        const QByteArray before = readFile(w.ini());
        MainWindow &form = w.open();
        std::optional<TestFiles::FileSizeLimit> limit;
        if (sizeLimit) {
            limit.emplace(8);
            QVERIFY(limit->isSet());
        }
        const bool closed = form.close();
        limit.reset();
        QVERIFY(closed);
        QCOMPARE(w.boxes.shown.size(), 1);
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionError);
        const QString text = w.boxes.shown[0].text;
        QVERIFY2(text.startsWith(Texts::SettingsNotSaved + Texts::CRLF), qPrintable(text));
        QVERIFY2(text.contains(w.ini()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、%1です。").arg(number)), qPrintable(text));
        QCOMPARE(readFile(w.ini()), before);
    }

    void keepSizeBox()
    {
        Window w;
        w.open();
        auto *keepSizeCheck = w.get<QCheckBox>(QStringLiteral("Check4"));
        auto *widthEdit = w.get<QLineEdit>(QStringLiteral("Text1"));
        const QPalette standard = QApplication::palette(widthEdit);
        QTest::mouseClick(keepSizeCheck, Qt::LeftButton);
        QVERIFY(keepSizeCheck->isChecked());
        QCOMPARE(widthEdit->text(), QString());
        QVERIFY(!widthEdit->isEnabled());
        QCOMPARE(widthEdit->palette().color(QPalette::Base), standard.color(QPalette::Button));
        widthEdit->setText(QStringLiteral("640"));
        QTest::mouseClick(keepSizeCheck, Qt::LeftButton);
        QCOMPARE(widthEdit->text(), QString()); // the old width is not restored
        QVERIFY(widthEdit->isEnabled());
        QCOMPARE(widthEdit->palette().color(QPalette::Base), standard.color(QPalette::Base));
    }

    void leavingQualityBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("backAtOnce"); // the focus returns to the box before the check runs
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "Text3" << "" << false << Texts::EmptyInput;
        QTest::newRow("letter") << "Text3" << "5a" << false << Texts::NotHalfWidthDigits;
        QTest::newRow("below 1") << "Text3" << "0" << false << Texts::QualityRange;
        QTest::newRow("above 100") << "Text3" << "101" << false << Texts::QualityRange;
        QTest::newRow("box open while the focus is in it") << "Text3" << "101" << true << Texts::QualityRange;
        QTest::newRow("good") << "Text3" << "100" << false << "";
        QTest::newRow("bad width is not checked on leaving") << "Text1" << "abc" << false << "";
    }
    // One message per leaving, the focus back in the box, and no second check set off by the
    // box taking the focus or by the focus coming back.
    void leavingQualityBox()
    {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(bool, backAtOnce);
        QFETCH(QString, message);
        Window w;
        MainWindow &form = w.open();
        // Like a real modal box: another window takes the focus while it is open.
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            QWidget modal;
            modal.setFocusPolicy(Qt::StrongFocus);
            modal.show();
            modal.activateWindow();
            (void)QTest::qWaitForWindowActive(&modal);
            modal.close();
            QCoreApplication::processEvents();
        };
        auto *edit = w.get<QLineEdit>(box);
        edit->setText(value);
        edit->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab);
        if (backAtOnce)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            form.activateWindow();
            (void)QTest::qWaitForWindowActive(&form);
        }
        QCOMPARE(w.boxes.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(w.focusName(), box);
        else
            QVERIFY(w.focusName() != box);
    }

    // Leaving the quality box by mouse with a bad value does what Tab does: the message, the
    // focus back, and the click itself not carried out; the next click works as ever.
    void leavingQualityBoxByMouse_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("変更") << "Command4";
        QTest::newRow("a check box") << "Check3";
        QTest::newRow("the width box") << "Text1";
    }
    void leavingQualityBoxByMouse()
    {
        QFETCH(QString, target);
        Window w;
        w.open();
        auto *qualityEdit = w.get<QLineEdit>(QStringLiteral("Text3"));
        auto *progressiveCheck = w.get<QCheckBox>(QStringLiteral("Check3"));
        QStringList dialogs;
        const auto cancelDialogs = [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                dialogs << modal->objectName();
                modal->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
            }
        };
        const auto click = [&] {
            QTimer::singleShot(0, cancelDialogs);
            QTest::mouseClick(w.get(target), Qt::LeftButton, {}, QPoint(5, 5));
            QCoreApplication::processEvents();
        };
        qualityEdit->setText(QStringLiteral("0"));
        qualityEdit->setFocus(Qt::TabFocusReason);
        click();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::QualityRange});
        QCOMPARE(w.focusName(), QStringLiteral("Text3"));
        QCOMPARE(dialogs, QStringList{});
        QVERIFY(!progressiveCheck->isChecked());

        qualityEdit->setText(QStringLiteral("50"));
        click();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::QualityRange});
        QCOMPARE(w.focusName(), target);
        QCOMPARE(dialogs, target == QLatin1String("Command4") ? QStringList{QStringLiteral("Form3")} : QStringList{});
        QCOMPARE(progressiveCheck->isChecked(), target == QLatin1String("Check3"));
    }

    // A modal box opens over a window painted up to date: the list with the entries a
    // command has just added, also behind the refusal of a run.
    void paintedBehindABox_data()
    {
        QTest::addColumn<bool>("run");
        QTest::newRow("refused names in a drop") << false;
        QTest::newRow("a run refused") << true;
    }
    void paintedBehindABox()
    {
        QFETCH(bool, run);
        Window w;
        MainWindow &form = w.open();
        QCoreApplication::processEvents();
        auto *imageList = w.get(QStringLiteral("List1"));
        const auto onScreen = [&] {
            const QRect area(imageList->mapTo(&form, QPoint(0, 0)), imageList->size());
            return form.screen()->grabWindow(form.winId()).toImage().copy(area);
        };
        QImage behind;
        QImage drawnThen; // a run's box opens over a window whose controls are off
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            if (behind.isNull()) {
                behind = onScreen();
                drawnThen = imageList->grab().toImage().convertToFormat(behind.format());
            }
        };
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        QList<QUrl> dropped{fileUrl(dir + Sep + QStringLiteral("gone.jpg")), fileUrl(dir + Sep + QStringLiteral("more.jpg"))};
        if (!run)
            dropped.insert(1, fileUrl(dir + Sep + QStringLiteral("b.gif")));
        w.drop(dropped);
        if (run) {
            // Failing before it shows any progress: the destination's parent is missing.
            w.get<QLineEdit>(QStringLiteral("Text2"))->setText(dir + Sep + QStringLiteral("no") + Sep + QStringLiteral("out"));
            w.get<QPushButton>(QStringLiteral("Command2"))->click(); // a press of the mouse would repaint on its own
            w.waitForRun();
        }
        QCOMPARE(w.boxes.shown.size(), 1);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
        QVERIFY(!behind.isNull());
        QVERIFY(behind == (run ? drawnThen : onScreen()));
    }

    // A drive holds the paths below its root only, the longest root winning; the system's
    // own list starts with the system drive, which is ready, reported as a mount or not.
    void volumes()
    {
        FakeVolumes fake;
        fake.listed << QStringLiteral("/media/usb") << QStringLiteral("/media/usb/inner");
        QCOMPARE(fake.rootOf(QStringLiteral("/media/usb/photos")), QStringLiteral("/media/usb"));
        QCOMPARE(fake.rootOf(QStringLiteral("/media/usb2/photos")), QStringLiteral("/"));
        QCOMPARE(fake.rootOf(QStringLiteral("/media/usb/inner/a")), QStringLiteral("/media/usb/inner"));
        QCOMPARE(fake.rootOf(QStringLiteral("/media/usb/")), QStringLiteral("/media/usb"));

        SystemVolumes system;
        QStringList roots = system.roots();
        QVERIFY(!roots.isEmpty());
        QCOMPARE(roots.first(), system.systemDrive());
        QCOMPARE(roots.removeDuplicates(), 0);
        QVERIFY(system.isReady(system.systemDrive()));
        QTemporaryDir dir; // a folder, but no volume of its own
        QVERIFY(!system.isReady(dir.path()));
        QVERIFY(!system.isReady(dir.path() + QStringLiteral("/not-there")));

        // A chroot whose "/" is no mount point the system reports: the root that can be
        // listed is ready all the same, a folder below it is still no volume.
        struct UnreportedRoot : SystemVolumes {
            QString mountRootOf(const QString &) const override { return {}; }
        } chroot;
        QVERIFY(chroot.isReady(chroot.systemDrive()));
        QVERIFY(!chroot.isReady(dir.path()));
    }

    void folderList()
    {
        Window w;
        w.open();
        const QString photos = w.vol() + Sep + QStringLiteral("photos");
        QDir().mkpath(photos + Sep + QStringLiteral("b-sub"));
        QDir().mkpath(photos + Sep + QStringLiteral("a-sub"));
        writeFile(photos + Sep + QStringLiteral("x.txt"), "x");
        auto *folderList = w.get<FolderList>(QStringLiteral("Dir1"));
        QSignalSpy changes(folderList, &FolderList::pathChanged);
        w.showFolder(photos);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(folderList->setPath(photos + Sep), FolderList::OpenResult::Unchanged); // same folder: no change
        QCOMPARE(changes.size(), 1);
        // The chain from the root down to the folder, then its subfolders.
        QStringList shown;
        for (int r = 0; r < folderList->count(); ++r)
            shown << folderList->entryPath(r);
        QStringList chain;
        for (QDir d(photos); ; d.cdUp()) {
            chain.prepend(QDir::toNativeSeparators(d.absolutePath()));
            if (d.isRoot())
                break;
        }
        QCOMPARE(shown, chain + (QStringList{photos + Sep + "a-sub", photos + Sep + "b-sub"}));
        QCOMPARE(w.get<FileList>(QStringLiteral("File1"))->count(), 1);

        const int sub = int(chain.size()) + 1; // b-sub
        QSignalSpy clicked(folderList, &FolderList::entryClicked);
        w.clickRow(QStringLiteral("Dir1"), sub);
        QCOMPARE(folderList->path(), photos); // selected, not opened
        QCOMPARE(clicked.value(0).value(0).toString(), photos + Sep + "b-sub");
        w.clickRow(QStringLiteral("Dir1"), sub, {}, true);
        QCOMPARE(folderList->path(), photos + Sep + "b-sub");
        QCOMPARE(w.get<FileList>(QStringLiteral("File1"))->path(), photos + Sep + "b-sub");
        QCOMPARE(w.get<FileList>(QStringLiteral("File1"))->count(), 0);
        QCOMPARE(folderList->setPath(photos + Sep + QStringLiteral("nothing")), FolderList::OpenResult::NotFound);
    }

    // A folder and files from an archive made on an older system, their names Shift_JIS bytes
    // or not text at all: listed, shown decoded (or with the undecodable bytes marked), previewed
    // and added by their real bytes; a name that does not decode is refused naming it.
    void namesFromAnOldArchive()
    {
        Window w;
        w.open();
        const QString photos = w.vol() + Sep + QStringLiteral("photos");
        const RawFolder raw(QFile::encodeName(photos) + "/" + ShiftJisPhoto);
        writeRawFile(raw.path() + "/" + ShiftJisPhoto + ".jpg", encodeJpeg(gradient(QSize(64, 48)), 64, 48, 90, false));
        writeRawFile(raw.path() + "/" + Undecodable + ".jpg", "x");
        w.showFolder(photos);
        auto *folderList = w.get<FolderList>(QStringLiteral("Dir1"));
        const int sub = folderList->count() - 1;
        QCOMPARE(folderList->item(sub)->text(), QStringLiteral("写真"));
        const QString folder = NativeNames::fromNative(raw.path());
        QCOMPARE(folderList->entryPath(sub), folder);
        w.clickRow(QStringLiteral("Dir1"), sub, {}, true);
        QCOMPARE(folderList->path(), folder);

        auto *fileList = w.get<FileList>(QStringLiteral("File1"));
        QCOMPARE(fileList->count(), 2);
        const QString undecodableShown = QStringLiteral("bad\uFFFD .jpg");
        QCOMPARE((QStringList{fileList->item(0)->text(), fileList->item(1)->text()}),
                 (QStringList{undecodableShown, QStringLiteral("写真.jpg")}));
        w.clickRow(QStringLiteral("File1"), 1);
        QCOMPARE(w.preview().outerSize(), QSize(196, 146));
        QCOMPARE(w.statusText(), QString());
        w.clickRow(QStringLiteral("File1"), 1, {}, true);
        QCOMPARE(w.entries(), QStringList{QStringLiteral("写真.jpg|") + folder + Sep});
        QCOMPARE(NativeNames::toNative(w.list().at(0).filePath()), raw.path() + "/" + ShiftJisPhoto + ".jpg");

        // Dragged from the file list onto the list, by the same bytes.
        fileList->clearSelection();
        fileList->item(1)->setSelected(true);
        std::unique_ptr<QMimeData> mime(fileList->model()->mimeData(fileList->selectionModel()->selectedIndexes()));
        QVERIFY(w.dropMime(mime.get()));
        QCOMPARE(w.list().count(), 2);
        QCOMPARE(w.list().at(1), w.list().at(0));

        w.clickRow(QStringLiteral("File1"), 0, {}, true);
        QCOMPARE(w.list().count(), 2);
        QCOMPARE(w.boxes.texts(),
                 QStringList{Texts::undecodableNamesMessage({photos + Sep + QStringLiteral("写真") + Sep + undecodableShown})});
    }

    void addCommand_data()
    {
        QTest::addColumn<int>("current"); // -1: no current row
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("messages");
        // File1 rows: a.jpg, b.gif, c.BMP, readme.txt
        QTest::newRow("refused one among three: the others added in list order, one message")
            << 2 << QList<int>{0, 1, 2} << QStringList{"a.jpg|{dir}/", "c.BMP|{dir}/"}
            << QStringList{Texts::severalRefusalMessage({"b.gif"})};
        QTest::newRow("no current file") << -1 << QList<int>{} << QStringList{} << QStringList{Texts::NothingToAdd};
        QTest::newRow("a current file but nothing selected") << 0 << QList<int>{} << QStringList{} << QStringList{};
    }
    void addCommand()
    {
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, messages);
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        for (const char *name : {"a.jpg", "b.gif", "c.BMP", "readme.txt"})
            writeFile(dir + Sep + QString::fromLatin1(name), "x");
        w.showFolder(dir);
        auto *fileList = w.get<FileList>(QStringLiteral("File1"));
        QCOMPARE(fileList->count(), 4);
        fileList->clearSelection();
        if (current >= 0)
            fileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        for (int row : selected)
            fileList->item(row)->setSelected(true);
        QTest::mouseClick(w.get(QStringLiteral("Command3")), Qt::LeftButton);
        QCOMPARE(w.entries(), QString(entries.join(QLatin1Char('\n'))).replace("{dir}", dir).split('\n', Qt::SkipEmptyParts));
        QCOMPARE(w.selectedRows().size(), entries.size());
        QCOMPARE(w.boxes.texts(), messages);
    }

    void fileListClicks()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(64, 48));
        writeFile(dir + Sep + QStringLiteral("readme.txt"), "x");
        w.showFolder(dir);
        w.clickRow(QStringLiteral("File1"), 0); // a.jpg: previewed
        QCOMPARE(w.preview().outerSize(), QSize(196, 146));
        const QImage shown = w.preview().image();
        w.clickRow(QStringLiteral("File1"), 1); // readme.txt: nothing at all
        QCOMPARE(w.preview().image(), shown);
        QVERIFY(w.boxes.shown.isEmpty());
        w.clickRow(QStringLiteral("File1"), 1, {}, true);
        QCOMPARE(w.boxes.texts(), QStringList{Texts::singleRefusalMessage()});
        QCOMPARE(w.list().count(), 0);
        w.clickRow(QStringLiteral("File1"), 0, {}, true);
        QCOMPARE(w.entries(), QStringList{QStringLiteral("a.jpg|") + dir + Sep});
        QCOMPARE(w.selectedRows(), QList<int>{0});
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("dropped"); // paths, or addresses with a scheme
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("file at the root") << QStringList{"/a.jpg"} << QStringList{"a.jpg|/"} << QStringList{};
        QTest::newRow("case kept") << QStringList{"{dir}/Summer.JPG"} << QStringList{"Summer.JPG|{dir}/"}
                                   << QStringList{};
        QTest::newRow("a folder is refused by its name") << QStringList{"{dir}/sub"} << QStringList{}
                                                         << QStringList{"sub"};
        QTest::newRow("a folder named like a picture is added") << QStringList{"{dir}/shots.jpg"}
                                                                << QStringList{"shots.jpg|{dir}/"} << QStringList{};
        QTest::newRow("refused one in the middle")
            << QStringList{"{dir}/x.jpg", "{dir}/y.gif", "{dir}/z.bmp"} << QStringList{"x.jpg|{dir}/", "z.bmp|{dir}/"}
            << QStringList{"y.gif"};
        QTest::newRow("the top folder gives an empty name") << QStringList{"/"} << QStringList{} << QStringList{""};
        QTest::newRow("web address passed over") << QStringList{"http://example.com/a.jpg"} << QStringList{}
                                                 << QStringList{};
    }
    void drops()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, refused);
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        QDir().mkpath(dir + Sep + QStringLiteral("sub"));
        QDir().mkpath(dir + Sep + QStringLiteral("shots.jpg"));
        QList<QUrl> urls;
        for (QString item : dropped) {
            item.replace(QStringLiteral("{dir}"), dir);
            urls << (item.contains(QLatin1String("://")) ? QUrl(item) : fileUrl(item));
        }
        w.drop(urls);
        for (QString &e : entries)
            e.replace(QStringLiteral("{dir}"), dir);
        QCOMPARE(w.entries(), entries);
        QCOMPARE(w.selectedRows().size(), entries.size()); // every added entry selected
        QCOMPARE(w.boxes.texts(),
                 refused.isEmpty() ? QStringList{} : QStringList{Texts::severalRefusalMessage(refused)});
    }

    // Files the program is asked to open (its command line, a later start) go into the list as
    // a drop puts them, with the same refusal; while a run works they wait for its end.
    void openedFiles()
    {
        Window w;
        writeFile(w.prog() + Sep + QStringLiteral("sample.css"), "body{}");
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(40, 30));
        w.form->openFiles({dir + Sep + QStringLiteral("a.jpg"), dir + Sep + QStringLiteral("notes.txt")});
        QCOMPARE(w.entries(), QStringList{"a.jpg|" + dir + Sep});
        QCOMPARE(w.boxes.texts(), QStringList{Texts::severalRefusalMessage({QStringLiteral("notes.txt")})});

        w.boxes.shown.clear();
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(QDir::toNativeSeparators(w.work.path()) + Sep + "site");
        QStringList duringRun;
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            w.form->openFiles({dir + Sep + QStringLiteral("b.jpg")});
            duringRun = w.entries();
        };
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::RunComplete});
        QCOMPARE(duringRun, QStringList{"a.jpg|" + dir + Sep});
        QCOMPARE(w.entries(), (QStringList{"a.jpg|" + dir + Sep, "b.jpg|" + dir + Sep}));
    }

    // The file list's selection dragged onto the list arrives in file-list order; plain text is not taken.
    void dragFromFileList()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            writeFile(dir + Sep + QString::fromLatin1(name), "x");
        w.showFolder(dir);
        auto *fileList = w.get<FileList>(QStringLiteral("File1"));
        fileList->item(2)->setSelected(true);
        fileList->item(0)->setSelected(true);
        std::unique_ptr<QMimeData> mime(fileList->model()->mimeData(fileList->selectionModel()->selectedIndexes()));
        QVERIFY(mime->hasFormat(QStringLiteral("text/uri-list")));
        QVERIFY(w.dropMime(mime.get()));
        QCOMPARE(w.entries(), (QStringList{"a.jpg|" + dir + Sep, "c.jpg|" + dir + Sep}));
        QCOMPARE(fileList->count(), 3); // a copy, never a move

        QMimeData text;
        text.setText(dir + Sep + QStringLiteral("b.jpg"));
        QVERIFY(!w.dropMime(&text));
        QCOMPARE(w.list().count(), 2);
    }

    void removeCommand()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("b.jpg"), QSize(40, 30));
        QList<QUrl> urls;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            urls << fileUrl(dir + Sep + QString::fromLatin1(name));
        w.drop(urls);
        w.clickRow(QStringLiteral("List1"), 1);
        QVERIFY(!w.preview().image().isNull());
        w.clickRow(QStringLiteral("List1"), 3, Qt::ControlModifier); // b and d selected
        QTest::mouseClick(w.get(QStringLiteral("Command1")), Qt::LeftButton);
        const QString folder = dir + Sep;
        QCOMPARE(w.entries(), (QStringList{"a.jpg|" + folder, "c.jpg|" + folder, "e.jpg|" + folder}));
        QCOMPARE(w.selectedRows(), QList<int>{0});
        QVERIFY(w.preview().image().isNull()); // the preview is cleared
        QVERIFY(w.boxes.shown.isEmpty());

        w.list().selectionModel()->clearSelection();
        QTest::mouseClick(w.get(QStringLiteral("Command1")), Qt::LeftButton);
        QCOMPARE(w.boxes.texts(), QStringList{Texts::NothingToRemove});
        QCOMPARE(w.list().count(), 3);
    }

    void previewSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("outer"); // of Picture3, whose frame is 2 pixels each side
        QTest::addColumn<QPoint>("place");
        QTest::newRow("landscape 640 x 480") << QSize(640, 480) << QSize(196, 146) << QPoint(212, 12);
        QTest::newRow("narrow source enlarged") << QSize(100, 50) << QSize(196, 96) << QPoint(212, 12);
        // Too tall for 200 pixels: whole, centred in the box's designed place, clear of the caption.
        QTest::newRow("portrait") << QSize(480, 640) << QSize(98, 129) << QPoint(259, 12);
        QTest::newRow("square") << QSize(600, 600) << QSize(129, 129) << QPoint(244, 12);
        QTest::newRow("big photo") << QSize(1600, 1200) << QSize(196, 146) << QPoint(212, 12);
    }
    void previewSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, outer);
        QFETCH(QPoint, place);
        Window w;
        w.open();
        const QString path = w.vol() + Sep + QStringLiteral("p.jpg");
        writePicture(path, source);
        w.drop({fileUrl(path)});
        w.clickRow(QStringLiteral("List1"), 0);
        auto *previewBox = w.get<PictureBox>(QStringLiteral("Picture3"));
        QCOMPARE(previewBox->size(), outer);
        QCOMPARE(previewBox->pos(), place);
        QVERIFY(previewBox->geometry().bottom() < w.get(QStringLiteral("Label1_4"))->geometry().top());
        // Sizes are logical pixels; the image has the screen's device pixels.
        const int ratio = qRound(previewBox->devicePixelRatioF());
        QCOMPARE(w.preview().image().size(), (outer - QSize(4, 4)) * ratio);
        const PictureSurface &sourceSurface = w.get<PictureBox>(QStringLiteral("Picture1"))->surface();
        QCOMPARE(sourceSurface.innerSize(), source);
        // A preview never needs the photo at full size, nor fewer pixels than it draws.
        const int decoded = sourceSurface.image().width();
        QVERIFY2(decoded >= std::min(outer.width() * ratio, source.width()), qPrintable(QString::number(decoded)));
        if (source.width() >= 800)
            QVERIFY2(decoded <= source.width() / 2, qPrintable(QString::number(decoded)));
    }

    // The preview is drawn at the screen's device pixels, as sharp as the text beside it: a
    // picture of one-pixel stripes as wide as the drawn preview has device pixels keeps every
    // stripe, in the surface and on the screen. Run at scale 1 and 2.
    void previewAtDevicePixels()
    {
        Window w;
        w.open();
        auto *box = w.get<PictureBox>(QStringLiteral("Picture3"));
        const int ratio = qRound(box->devicePixelRatioF());
        QCOMPARE(box->devicePixelRatioF(), qreal(ratio));
        QImage stripes(200 * ratio, 150 * ratio, QImage::Format_RGB32);
        const auto stripe = [](int x) { return x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255); };
        for (int y = 0; y < stripes.height(); ++y)
            for (int x = 0; x < stripes.width(); ++x)
                stripes.setPixel(x, y, stripe(x));
        const QString path = w.vol() + Sep + QStringLiteral("stripes.bmp");
        QVERIFY(stripes.save(path, "BMP"));
        w.drop({fileUrl(path)});
        w.clickRow(QStringLiteral("List1"), 0);

        QCOMPARE(box->size(), QSize(196, 146)); // the 200-pixel rule, in logical pixels
        const QImage &drawn = w.preview().image();
        QCOMPARE(drawn.devicePixelRatio(), qreal(ratio));
        QCOMPARE(drawn.size(), QSize(192, 142) * ratio);
        const QImage painted = box->grab().toImage();
        QCOMPARE(painted.devicePixelRatio(), qreal(ratio));
        const int frame = 2 * ratio;
        for (int y : {0, drawn.height() / 2, drawn.height() - 1})
            for (int x = 0; x < drawn.width(); ++x) {
                QCOMPARE(drawn.pixel(x, y), stripe(x));
                QCOMPARE(painted.pixel(frame + x, frame + y), stripe(x));
            }
    }

    // A click previews the highest selected row, not the row clicked; none selected: row 0.
    void listClickPreviewsHighestSelected()
    {
        Window w;
        w.open();
        QList<QUrl> urls;
        const QList<int> heights{50, 100, 120, 140};
        for (int i = 0; i < heights.size(); ++i) {
            const QString path = w.vol() + Sep + QStringLiteral("p%1.jpg").arg(i);
            writePicture(path, QSize(200, heights[i]));
            urls << fileUrl(path);
        }
        w.drop(urls);
        auto previewedRow = [&] { return heights.indexOf(w.preview().outerSize().height() + 4); };
        w.clickRow(QStringLiteral("List1"), 3);
        QCOMPARE(previewedRow(), 3);
        w.clickRow(QStringLiteral("List1"), 1, Qt::ShiftModifier);
        QCOMPARE(w.selectedRows(), (QList<int>{1, 2, 3}));
        QCOMPARE(previewedRow(), 3);
        w.clickRow(QStringLiteral("List1"), 3, Qt::ControlModifier);
        QCOMPARE(previewedRow(), 2);
        w.clickRow(QStringLiteral("List1"), 2, Qt::ControlModifier);
        w.clickRow(QStringLiteral("List1"), 1, Qt::ControlModifier);
        QCOMPARE(w.selectedRows(), QList<int>{});
        QCOMPARE(previewedRow(), 0);
    }

    // A name that passes the rule but is no picture: the preview is cleared and the status bar
    // says why; no box, the list unchanged.
    void failedPreview()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(64, 48));
        writeFile(dir + Sep + QStringLiteral("b.jpg.txt"), "not a picture");
        w.showFolder(dir);
        w.clickRow(QStringLiteral("File1"), 0);
        QVERIFY(!w.preview().image().isNull());
        w.clickRow(QStringLiteral("File1"), 1);
        QVERIFY(w.preview().image().isNull());
        QVERIFY(w.statusText().contains(QStringLiteral("b.jpg.txt")));
        QVERIFY(w.boxes.shown.isEmpty());
        QCOMPARE(w.list().count(), 0);
        w.clickRow(QStringLiteral("File1"), 0); // a good one again clears the note
        QCOMPARE(w.statusText(), QString());
    }

    // Clicks faster than the pictures are drawn: the last click's preview is the one shown,
    // whichever draw ends last.
    void previewShowsTheLatestClick()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(3000, 2000));
        writePicture(dir + Sep + QStringLiteral("b.jpg"), QSize(200, 60));
        w.showFolder(dir);
        w.pressRow(QStringLiteral("File1"), 0);
        w.pressRow(QStringLiteral("File1"), 1);
        w.waitForPreview();
        QCOMPARE(w.preview().outerSize(), QSize(196, 56));
        w.pressRow(QStringLiteral("File1"), 1);
        w.pressRow(QStringLiteral("File1"), 0);
        w.waitForPreview();
        QCOMPARE(w.preview().outerSize(), QSize(196, 129));
    }

    // A window closed while a preview is drawn shows nothing more and ends cleanly.
    void closeWhilePreviewDraws()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(4000, 3000));
        w.showFolder(dir);
        w.pressRow(QStringLiteral("File1"), 0);
        QVERIFY(w.form->isPreviewPending());
        QVERIFY(w.form->close());
        QVERIFY(!w.form->isPreviewPending());
        QCoreApplication::processEvents();
        QVERIFY(w.preview().image().isNull());
        w.form.reset(); // waits for the draw, whose result goes nowhere
        QCoreApplication::processEvents();
    }

    // A preview still being drawn when a run starts never replaces the run's surfaces.
    void runStartVoidsAPendingPreview()
    {
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(100, 80));
        writePicture(dir + Sep + QStringLiteral("big.jpg"), QSize(4000, 3000));
        w.drop({fileUrl(dir + Sep + QStringLiteral("a.jpg"))});
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(QDir::toNativeSeparators(w.work.path()) + Sep + "site");
        w.showFolder(dir);
        QSignalSpy settled(w.form.get(), &MainWindow::previewSettled);
        w.pressRow(QStringLiteral("File1"), 1); // big.jpg
        QVERIFY(w.form->isPreviewPending());
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts().last(), Texts::RunComplete);
        QCOMPARE(w.preview().outerSize(), QSize(160, 129)); // the run's last entry
        // A click after the run is drawn, after the void draw of big.jpg: only it arrives.
        w.clickRow(QStringLiteral("File1"), 0);
        QCOMPARE(settled.count(), 1);
        QCOMPARE(w.preview().outerSize(), QSize(160, 129));
    }

    void runRefusalMovesFocus_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("namesake"); // a second photo of the same name, below the volume
        QTest::newRow("empty width") << "" << "50" << "out" << Texts::EmptyInput << "Text1" << "";
        QTest::newRow("quality out of range") << "200" << "0" << "out" << Texts::QualityRange << "Text3" << "";
        QTest::newRow("destination's parent missing") << "200" << "50" << "missing/out" << Texts::BadDestination
                                                      << "Text2" << "";
        QTest::newRow("two photos, one thumbnail")
            << "200" << "50" << "out"
            << Texts::NameClash + Texts::CRLF + Texts::CRLF + "{work}/out/image/Thumbnail/sa.jpeg：" + Texts::CRLF
                   + "　{vol}/a.jpg" + Texts::CRLF + "　{vol}/photos/a.jpg"
            << "List1" << "photos/a.jpg";
    }
    void runRefusalMovesFocus()
    {
        QFETCH(QString, width);
        QFETCH(QString, quality);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(QString, namesake);
        Window w;
        writeFile(w.prog() + Sep + QStringLiteral("sample.css"), "body{}");
        w.open();
        w.drop({fileUrl(w.vol() + Sep + QStringLiteral("a.jpg"))});
        if (!namesake.isEmpty())
            w.drop({fileUrl(w.vol() + Sep + QDir::toNativeSeparators(namesake))});
        message = w.expand(message.replace(QStringLiteral("{work}"), w.work.path())).replace(QLatin1Char('/'), Sep);
        w.get<QLineEdit>(QStringLiteral("Text1"))->setText(width);
        w.get<QLineEdit>(QStringLiteral("Text3"))->setText(quality);
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(w.work.path() + Sep + QDir::toNativeSeparators(destination));
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts(), QStringList{message});
        QCOMPARE(w.focusName(), focus);
    }

    // While a run works the window takes no input: every control and the menus are off, the
    // status bar and the progress bar over it stay on. Afterwards each control is as it was
    // (the width box that keep-size turned off stays off) and the focus is back.
    void runTakesNoInput()
    {
        Window w;
        MainWindow &form = w.open();
        w.get<QCheckBox>(QStringLiteral("Check4"))->click();
        auto *createButton = w.get<QPushButton>(QStringLiteral("Command2"));
        createButton->setFocus(Qt::OtherFocusReason);
        QWidget *statusBar = w.get(QStringLiteral("StatusBar1"));
        QWidget *progressBar = w.get(QStringLiteral("ProgressBar1"));
        const auto stays = [&](QWidget *widget) {
            return widget == statusBar || widget == progressBar || statusBar->isAncestorOf(widget)
                || progressBar->isAncestorOf(widget);
        };
        const auto enabledStates = [&](bool running) {
            QStringList states;
            for (QWidget *child : w.get(QStringLiteral("client"))->findChildren<QWidget *>()) {
                if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                const bool on = running ? stays(child) : child->isEnabled();
                states << child->objectName() + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
            }
            return states;
        };
        const QStringList before = enabledStates(false);
        QVERIFY(before.contains(QStringLiteral("Text1 off")));
        QVERIFY(before.contains(QStringLiteral("Text2 on")));
        QStringList whileOpen, expectedWhileOpen;
        bool menusOn = true;
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            whileOpen = enabledStates(false);
            expectedWhileOpen = enabledStates(true);
            menusOn = form.menuBar()->isEnabled();
        };
        QTest::mouseClick(createButton, Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::NoImages});
        QVERIFY(!menusOn);
        QCOMPARE(whileOpen, expectedWhileOpen);
        QCOMPARE(enabledStates(false), before);
        QVERIFY(form.menuBar()->isEnabled());
        QCOMPARE(w.focusName(), QStringLiteral("Command2"));
    }

    // The whole road from the window: drop two photos, press 作成, get thumbnails, copies and the page.
    void runFromTheWindow()
    {
        Window w;
        writeFile(w.prog() + Sep + QStringLiteral("sample.css"), "body{}");
        w.open();
        const QString src = w.vol() + Sep + QStringLiteral("photos");
        writePicture(src + Sep + QStringLiteral("Beach.JPG"), QSize(320, 240));
        writePicture(src + Sep + QStringLiteral("map.bmp"), QSize(100, 80));
        w.drop({fileUrl(src + Sep + QStringLiteral("Beach.JPG")), fileUrl(src + Sep + QStringLiteral("map.bmp"))});
        const QString dest = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("site");
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(dest);
        w.get<QCheckBox>(QStringLiteral("Check3"))->setChecked(true);

        auto *createButton = w.get<QPushButton>(QStringLiteral("Command2"));
        auto *bar = w.get<QProgressBar>(QStringLiteral("ProgressBar1"));
        QString statusWhileOpen;
        QRect barPlace;
        int barValue = -1;
        bool barVisible = false;
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            statusWhileOpen = w.statusText();
            barPlace = bar->geometry();
            barValue = bar->value();
            barVisible = bar->isVisible();
            // A second press while the run is open must not start another one, and the
            // window takes no typing.
            createButton->click();
            QTest::mouseClick(createButton, Qt::LeftButton);
            QTest::keyClicks(w.get(QStringLiteral("Text1")), QStringLiteral("9"));
        };
        QTest::mouseClick(createButton, Qt::LeftButton);
        w.waitForRun();

        QCOMPARE(w.boxes.texts(), QStringList{Texts::RunComplete});
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionMessage);
        QVERIFY(w.boxes.shown[0].icon == MessageIcon::Information);
        QCOMPARE(statusWhileOpen, Texts::Processed);
        QVERIFY(barVisible);
        QCOMPARE(barValue, 2);
        QCOMPARE(barPlace, QRect(116, 419, 544, 16)); // over the "Progress" panel
        QVERIFY(bar->isHidden());
        QCOMPARE(w.statusText(), QString());
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text1"))->text(), QStringLiteral("200"));

        const QString thumbs = dest + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep;
        QCOMPARE(SourceImage::open(thumbs + QStringLiteral("sBeach.jpeg")).size(), QSize(200, 150));
        QCOMPARE(SourceImage::open(thumbs + QStringLiteral("smap.jpeg")).size(), QSize(200, 160));
        for (const char *name : {"Beach.JPG", "map.bmp"})
            QCOMPARE(readFile(dest + Sep + "image" + Sep + name), readFile(src + Sep + name));
        QVERIFY(readFile(dest + Sep + QStringLiteral("sample.html")).contains("map.bmp"));
        QCOMPARE(readFile(dest + Sep + QStringLiteral("sample.css")), QByteArray("body{}"));
        // The preview shows the last entry (100 x 80, too tall for 200 wide: fitted to the box).
        QCOMPARE(w.get(QStringLiteral("Picture3"))->geometry(), QRect(228, 12, 160, 129));
        QCOMPARE(w.preview().image().devicePixelRatio(), w.get(QStringLiteral("Picture3"))->devicePixelRatioF());
        QCOMPARE(w.list().count(), 2);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
