// The main window's lists: drives, folders and files, the image list, the preview of a
// clicked photo, and the run started from them.
#include "platform/SingleInstance.h"
#include "tests/TestMain.h"
#include "tests/WindowFixture.h"

#include <QtTest>

class TestWindowLists : public QObject {
    Q_OBJECT
private slots:
    // A drive holds the paths below its root only, the longest root winning; the system's
    // own list starts with the system drive, which is ready, reported as a mount or not.
    void volumes()
    {
        FakeVolumes fake; // the system drive, and volumes mounted in its folders
        const QString systemDrive = fake.listed.first();
        const QString usb = systemDrive + QStringLiteral("media") + Sep + QStringLiteral("usb");
        fake.listed << usb << usb + Sep + QStringLiteral("inner");
        QCOMPARE(fake.rootOf(usb + Sep + QStringLiteral("photos")), usb);
        QCOMPARE(fake.rootOf(usb + QStringLiteral("2") + Sep + QStringLiteral("photos")), systemDrive);
        QCOMPARE(fake.rootOf(usb + Sep + QStringLiteral("inner") + Sep + QStringLiteral("a")),
                 usb + Sep + QStringLiteral("inner"));
        QCOMPARE(fake.rootOf(usb + Sep), usb);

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
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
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

    // A destination in such a folder (from app.ini or the destination dialog) shows decoded in
    // its box, as the folder list shows it; the dialog, the run and the close still take it by
    // its real bytes.
    void destinationInAFolderFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        Window w;
        QVERIFY(QDir().mkpath(w.vol()));
        const RawFolder raw(QFile::encodeName(w.vol()) + "/" + ShiftJisPhoto);
        writeFile(w.ini(), "[Sav]" + raw.path() + "\r\n");
        w.open();
        auto *destinationEdit = w.get<QLineEdit>(QStringLiteral("Text2"));
        const QString shown = w.vol() + Sep + QStringLiteral("写真");
        QCOMPARE(destinationEdit->text(), shown);
        QTimer::singleShot(0, [] {
            QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        });
        w.get<QPushButton>(QStringLiteral("Command4"))->click(); // starts on the destination
        QCOMPARE(destinationEdit->text(), shown);

        const QString photo = w.vol() + Sep + QStringLiteral("photos") + Sep + QStringLiteral("a.jpg");
        writePicture(photo, QSize(64, 48));
        w.drop({fileUrl(photo)});
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QVERIFY(w.boxes.texts().contains(Texts::RunComplete));
        QVERIFY(!readRawFile(raw.path() + "/image/Thumbnail/sa.jpeg").isEmpty());
        w.form->close();
        QVERIFY(readFile(w.ini()).contains("[Sav]" + raw.path() + "\r\n"));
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
        QCOMPARE(w.entries(), inFolder(entries.join(QLatin1Char('\n')), dir).split('\n', Qt::SkipEmptyParts));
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
        QTest::newRow("file at the root") << QStringList{"{root}a.jpg"} << QStringList{"a.jpg|{root}"} << QStringList{};
        QTest::newRow("case kept") << QStringList{"{dir}/Summer.JPG"} << QStringList{"Summer.JPG|{dir}/"}
                                   << QStringList{};
        QTest::newRow("a folder is refused by its name") << QStringList{"{dir}/sub"} << QStringList{}
                                                         << QStringList{"sub"};
        QTest::newRow("a folder named like a picture is added") << QStringList{"{dir}/shots.jpg"}
                                                                << QStringList{"shots.jpg|{dir}/"} << QStringList{};
        QTest::newRow("refused one in the middle")
            << QStringList{"{dir}/x.jpg", "{dir}/y.gif", "{dir}/z.bmp"} << QStringList{"x.jpg|{dir}/", "z.bmp|{dir}/"}
            << QStringList{"y.gif"};
        QTest::newRow("the top folder gives an empty name")
            << QStringList{"{root}"} << QStringList{} << QStringList{""};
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
            item = inFolder(item, dir);
            urls << (item.contains(QLatin1String("://")) ? QUrl(item) : fileUrl(item));
        }
        w.drop(urls);
        for (QString &e : entries)
            e = inFolder(e, dir);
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

    // The window's start given files by their bytes, relative to its working folder (as the
    // program takes its own argv): a Shift_JIS name goes into the list as the file browser puts
    // it, a name that decodes as neither and a folder are refused naming them.
    // Started in a folder whose name is Shift_JIS (a terminal in a folder from an old
    // archive, or the program's own such folder), with no folder stored: the lists open there.
    void listsStartOnACurrentFolderNamedInShiftJis()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        Window w;
        QVERIFY(QDir().mkpath(w.vol()));
        const RawFolder work(QFile::encodeName(w.vol()) + "/" + ShiftJisPhoto);
        writeRawFile(work.path() + "/a.jpg", "x");
        const QString before = QDir::currentPath();
#ifdef Q_OS_UNIX
        QVERIFY(::chdir(work.path().constData()) == 0);
#endif
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        w.open(false);
        const QString folder = NativeNames::fromNative(work.path());
        QCOMPARE(w.get<DriveList>(QStringLiteral("Drive1"))->drive(), w.vol());
        QCOMPARE(w.get<FolderList>(QStringLiteral("Dir1"))->path(), folder);
        QCOMPARE(w.get<FileList>(QStringLiteral("File1"))->path(), folder);
    }

    void commandLineFilesByTheirBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QStringList>("entries"); // {work} the working folder
        QTest::addColumn<QStringList>("refused"); // shown names in the refusal
        const QString photo = QStringLiteral("写真.jpg");
        QTest::newRow("UTF-8") << QList<QByteArray>{photo.toUtf8()} << QStringList{photo + "|{work}/"} << QStringList{};
        QTest::newRow("Shift_JIS") << QList<QByteArray>{ShiftJisPhoto + ".jpg"} << QStringList{photo + "|{work}/"}
                                   << QStringList{};
        QTest::newRow("undecodable") << QList<QByteArray>{Undecodable + ".jpg"} << QStringList{}
                                     << QStringList{QStringLiteral("bad\uFFFD .jpg")};
        QTest::newRow("folder") << QList<QByteArray>{ShiftJisPhoto} << QStringList{}
                                << QStringList{QStringLiteral("写真")};
    }
    void commandLineFilesByTheirBytes()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, refused);
        Window w;
        w.open();
        // A working folder whose own name is Shift_JIS.
        const RawFolder work(QFile::encodeName(w.vol()) + "/" + ShiftJisPhoto);
        writeCommandLineNames(work.path());
        const QString before = QDir::currentPath();
#ifdef Q_OS_UNIX
        QVERIFY(::chdir(work.path().constData()) == 0);
#endif
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        std::vector<const char *> argv{"thumbwright"};
        for (const QByteArray &argument : arguments)
            argv.push_back(argument.constData());
        w.form->openFiles(filesFromArguments(NativeNames::arguments(int(argv.size()), argv.data())));
        const QString folder = NativeNames::fromNative(work.path());
        for (QString &entry : entries)
            entry.replace(QStringLiteral("{work}"), folder);
        QCOMPARE(w.entries(), entries);
        for (qsizetype row = 0; row < w.list().count(); ++row)
            QVERIFY(existsRaw(NativeNames::toNative(w.list().at(row).filePath())));
        const QString shown = w.boxes.texts().join(QLatin1Char('\n'));
        QCOMPARE(w.boxes.texts().size(), refused.isEmpty() ? 0 : 1);
        for (const QString &name : std::as_const(refused))
            QVERIFY2(shown.contains(name), qPrintable(shown));
    }

    // Files handed over while a box or dialog of the window is open wait behind it, and are
    // added, their refusal shown, once it has closed; then they go in at once again.
    void handOverWaitsForAnOpenBox_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("about box") << "about";
        QTest::newRow("destination dialog") << "destination";
        QTest::newRow("message box") << "message";
    }
    void handOverWaitsForAnOpenBox()
    {
        QFETCH(QString, open);
        Window w;
        w.open();
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        writePicture(dir + Sep + QStringLiteral("a.jpg"), QSize(40, 30));
        const QStringList handed{dir + Sep + QStringLiteral("a.jpg"), dir + Sep + QStringLiteral("b.gif")};
        QStringList whileOpen{QStringLiteral("not called")};
        int boxesWhileOpen = -1;
        const auto handOver = [&] {
            w.form->openFiles(handed);
            QCoreApplication::processEvents();
            whileOpen = w.entries();
            boxesWhileOpen = int(w.boxes.shown.size());
        };
        if (open == QLatin1String("message")) {
            w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
                w.boxes.onShow = nullptr;
                handOver();
            };
            w.get<QPushButton>(QStringLiteral("Command3"))->click(); // nothing chosen: a box
            QCOMPARE(boxesWhileOpen, 1);
            w.boxes.shown.clear();
        } else {
            QTimer::singleShot(0, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                handOver();
                dialog->close();
            });
            if (open == QLatin1String("about"))
                w.get<QAction>(QStringLiteral("menuVer"))->trigger();
            else
                w.get<QPushButton>(QStringLiteral("Command4"))->click();
            QCOMPARE(boxesWhileOpen, 0);
        }
        QCOMPARE(whileOpen, QStringList{});
        QTRY_COMPARE(w.entries(), QStringList{"a.jpg|" + dir + Sep});
        QCOMPARE(w.boxes.texts(), QStringList{Texts::severalRefusalMessage({QStringLiteral("b.gif")})});
        w.form->openFiles({dir + Sep + QStringLiteral("a.jpg")});
        QCOMPARE(w.list().count(), 2);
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
        w.get<QLineEdit>(QStringLiteral("Text2"))
            ->setText(QDir::toNativeSeparators(w.work.path()) + Sep + QDir::toNativeSeparators(destination));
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

TW_TEST_MAIN(TestWindowLists)
#include "test_windowlists.moc"
