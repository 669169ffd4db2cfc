// A run from the controls' texts to the files it writes: the checks, the outputs, the names
// and the page.
#include "core/DestinationLayout.h"
#include "core/PageHistory.h"
#include "tests/RunFixture.h"
#include "tests/TestMain.h"

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Counts the process's open descriptors (on Windows its handles) each time an entry is shown.
struct DescriptorCountingView : RecordingView {
    // On Linux the count comes from the entries of /proc/self/fd. QDir::System is needed beside
    // QDir::Files because pipes and sockets are neither files nor folders to QDir and would go
    // uncounted. What matters is the difference between two counts, so descriptors open throughout
    // cancel out.
    static int openDescriptors()
    {
#ifdef Q_OS_WIN
        DWORD handles = 0;
        return GetProcessHandleCount(GetCurrentProcess(), &handles) ? int(handles) : -1;
#else
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
#endif
    }
    // Taken when the view is constructed, so a test must build the view after its own preparation
    // and just before the run. Whatever is opened in between would be charged to the run.
    const int before = openDescriptors();
    int peak = 0;
    // The count is taken inside the callback, while the run is still at work, since after the run
    // its descriptors may be closed again. The base class still records the call, so the usual
    // checks on messages work with this view too.
    void showPictures(const PictureSet &pictures) override
    {
        peak = std::max(peak, openDescriptors());
        RecordingView::showPictures(pictures);
    }
};

// The lines of the run's decision log while it lives.
struct CapturedRunLog {
    // Static because Qt takes the message handler as a plain function pointer, which a lambda with
    // captures cannot become. The lines are therefore shared by all objects of this type, and one
    // capture at a time is the rule.
    static inline QStringList lines;
    // Installing the handler is what yields the previous one, so a single initialiser does both.
    // While the capture lives, messages of other categories are dropped, not passed on to the
    // previous handler.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (qstrcmp(context.category, "thumbwright.run") == 0)
            lines << text;
    });
    // The static list outlives each object, so without this the lines of one data row would still
    // be there when the next row compares them.
    CapturedRunLog() { lines.clear(); }
    ~CapturedRunLog() { qInstallMessageHandler(previous); }
    // A copy would put the previous handler back when it dies, ending the capture while the first
    // object still counts on it.
    CapturedRunLog(const CapturedRunLog &) = delete;
    CapturedRunLog &operator=(const CapturedRunLog &) = delete;
};

// Qt Test finds the private slots through the meta-object, hence Q_OBJECT. A slot ending in _data
// fills a table, and the slot of the same name without that ending runs once for each row.
// Fixtures, sources and views are local to the slots, so neither rows nor tests depend on what an
// earlier one left behind.
class TestRun : public QObject {
    Q_OBJECT
private slots:
    // The first row has two faults at once, an empty list and an empty destination, and expects
    // the list's message alone. That is what fixes the order of the two checks; the later rows
    // have an entry and so get past the first one.
    void inputChecksInOrder_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty list first") << false << "" << "画像が追加されていません。";
        QTest::newRow("then empty destination") << true << "" << "保存先が指定されていません。";
        // Inside a folder that exists, so no missing parent refuses it by another way.
        QTest::newRow("doubled separator, parent there") << true << "DEST" + Sep + Sep + "x" << "保存先のパス名が不正です。";
        QTest::newRow("network-style leading pair") << true << Sep + Sep + "server" + Sep + "share"
                                                    << "保存先のパス名が不正です。";
    }
    // Each row must end in exactly one error box, with nothing written. The listed photo does not
    // exist, and no row complains of it: these checks come before any photo is needed.
    void inputChecksInOrder()
    {
        QFETCH(bool, withEntry);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        Fixture f;
        if (withEntry)
            f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        QVERIFY(QDir().mkpath(f.dest()));
        // The table is filled before the fixture and its folder exist, so a row writes DEST where
        // the real path belongs. Rows without that word are left as they are.
        destination.replace(QStringLiteral("DEST"), f.dest());
        f.run(f.inputs(destination));
        // Comparing the whole list, not just its first text, shows that the run stops at the first
        // fault and does not go on to report a second.
        QCOMPARE(f.view.messageTexts(), QStringList{message});
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("エラー"));
        QVERIFY(QDir(f.dest()).isEmpty());
        // Looks one level above the destination, hidden entries included: the refused run must not
        // have made a folder or file beside it either, as a doubled separator or a mangled path
        // might lead it to.
        QCOMPARE(QDir(f.work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("out")});
        QVERIFY(!f.view.progressVisible);
    }

    // The pixels column counts only in rows that pass without keepSize; elsewhere its 0.0 is a
    // filler. An empty message means that no box may appear.
    void widthCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "200" << false << true << 200.0 << "";
        QTest::newRow("leading zero") << "0200" << false << true << 200.0 << "";
        // The text check looks at the form of the number, not at whether a picture can be that
        // wide. A run with this width still fails later, at the first photo, as
        // zeroWidthIsRefusedClearly shows.
        QTest::newRow("zero passes the check") << "0" << false << true << 0.0 << "";
        QTest::newRow("empty") << "" << false << false << 0.0 << "値が入力されていません。\r\n規定内の数値を入力して下さい。";
        QTest::newRow("full-width digits") << "２００" << false << false << 0.0 << "半角数字で入力して下さい";
        // With keepSize the text is not judged at all: letters that would otherwise be refused
        // give neither a message nor a move of the focus.
        QTest::newRow("keep size skips the check") << "abc" << true << true << 0.0 << "";
    }
    // Calls the check directly, without a run. A refusal has to show three things together: no
    // value returned, one message, and the focus on the width field so the user can correct it at
    // once.
    void widthCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, keepSize);
        QFETCH(bool, passes);
        QFETCH(double, pixels);
        QFETCH(QString, message);
        RecordingView view;
        const std::optional<ThumbnailWidth> width = checkWidthText(text, keepSize, view);
        QCOMPARE(width.has_value(), passes);
        if (width) {
            QCOMPARE(width->keepSize, keepSize);
            // With keepSize the text was never turned into a number, so its pixels have no meaning
            // to compare.
            if (!keepSize)
                QCOMPARE(width->pixels, pixels);
        }
        QCOMPARE(view.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(view.focus, passes ? QList<FocusTarget>{} : QList<FocusTarget>{FocusTarget::WidthEdit});
    }

    // The range is 1 to 100 with both ends allowed, so the rows sit on the ends and one step
    // outside them. The quality of 0 in refused rows is a filler that the test does not compare.
    void qualityCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("message");
        QTest::newRow("1") << "1" << 1 << "";
        QTest::newRow("100") << "100" << 100 << "";
        // Leading zeros do not count: the value is judged as a number, not by the length of its
        // text.
        QTest::newRow("0100") << "0100" << 100 << "";
        QTest::newRow("0") << "0" << 0 << "指定幅は1～100で指定して下さい";
        QTest::newRow("101") << "101" << 0 << "指定幅は1～100で指定して下さい";
        // 5.5 lies within the range, yet the answer is the message about digits, so the characters
        // are judged before the range is.
        QTest::newRow("decimal") << "5.5" << 0 << "半角数字で入力して下さい";
        // Blanks are not trimmed away. 50 would pass, but with a blank before it the text holds
        // something other than a digit.
        QTest::newRow("leading blank") << " 50" << 0 << "半角数字で入力して下さい";
        QTest::newRow("empty") << "" << 0 << "値が入力されていません。\r\n規定内の数値を入力して下さい。";
    }
    void qualityCheck()
    {
        QFETCH(QString, text);
        QFETCH(int, quality);
        QFETCH(QString, message);
        RecordingView view;
        // A row with a message expects nullopt, so a refused text may not hand back a number along
        // with its message. A caller can rely on the optional alone.
        QCOMPARE(checkQualityText(text, view), message.isEmpty() ? std::optional<int>(quality) : std::nullopt);
        QCOMPARE(view.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(view.focus, QList<FocusTarget>{FocusTarget::QualityEdit});
    }

    // The destination is made (with its style sheet) before the checks, and stays.
    void newDestinationBeforeChecks()
    {
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        RunRequest in = f.inputs(f.dest());
        // 101 is one past the upper end, so the run gets through the destination step and is
        // refused by a later check. That leaves the state between the two steps to look at.
        in.qualityText = QStringLiteral("101");
        f.run(in);
        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("指定幅は1～100で指定して下さい")});
        QCOMPARE(readFile(f.dest() + Sep + QStringLiteral("sample.css")), QByteArray("body{}"));
        // The style sheet is there but the image folder is not: the folders for pictures are made
        // after the checks, so a refused run leaves only the destination and its sheet.
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("image")));
        // The root is handed back even by a refused run, and with a separator at its end although
        // the input had none. Paths below the destination can then be formed by appending.
        QCOMPARE(f.destinationRoot, f.dest() + Sep);
    }

    // Only a destination the run creates tells of a missing program style sheet; every page's
    // folder that lacks a sheet gets the program's once the checks have passed, and a sheet that
    // is there (perhaps edited) stays.
    void styleSheetForEveryPage()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        RunRequest in = f.inputs(f.dest());
        // An empty width makes the first two runs stop at the width check, after the destination
        // has been dealt with but before any picture. This separates what creating the destination
        // does from what a full run does.
        in.widthText = QString();
        f.run(in); // new destination, no style sheet beside the program: one information box
        // The second message is the refusal for the empty width; the first, looked at below, is
        // the information box about the sheet.
        QCOMPARE(f.view.messages.size(), 2);
        QVERIFY(f.view.messages[0].icon == MessageIcon::Information);
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("情報"));
        QCOMPARE(f.view.messages[0].text, QStringLiteral("CSSファイルが存在しない為、コピーされません。"));

        const QString sheet = f.dest() + Sep + QStringLiteral("sample.css");
        f.withStyleSheet();
        f.view.messages.clear();
        f.run(in); // the destination exists now: no message, and refused before anything is written
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::EmptyInput});
        // The program's sheet exists by now, but the destination was not created by this run and
        // the checks did not pass, so neither occasion for copying it arose.
        QVERIFY(!QFile::exists(sheet));

        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        // This run passes its checks and finds the page's folder without a sheet, so the program's
        // is copied although the destination is an old one.
        QCOMPARE(readFile(sheet), QByteArray("body{}"));

        // Text that differs from the program's sheet, so that a copy made over it would show.
        writeFile(sheet, "my own style");
        f.run(f.inputs(f.dest()));
        QCOMPARE(readFile(sheet), QByteArray("my own style"));
    }

    void trailingSeparatorKept()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dest()));
        f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        // The input already ends in a separator. The root must keep that one and not gain a
        // second, since a doubled separator is refused as a bad path, as inputChecksInOrder shows.
        RunRequest in = f.inputs(f.dest() + Sep);
        // The run ends at the width check, which is enough: the root is settled before it.
        in.widthText = QString();
        f.run(in);
        QCOMPARE(f.destinationRoot, f.dest() + Sep);
    }

    // A destination that does not lead to a folder: a missing parent, or a file where the
    // folder should be, named with or without the separator after it.
    void missingParentIsBadDestination_data()
    {
        // The names are relative to the fixture's folder and completed in the test. Each one fails
        // for a different reason on disk, yet the user gets the same message for all four.
        QTest::addColumn<QString>("destination");
        QTest::newRow("missing parent") << QStringLiteral("no") + Sep + QStringLiteral("such");
        QTest::newRow("a file") << QStringLiteral("file");
        QTest::newRow("a file, separator after it") << QStringLiteral("file") + Sep;
        QTest::newRow("below a file") << QStringLiteral("file") + Sep + QStringLiteral("sub");
    }
    void missingParentIsBadDestination()
    {
        QFETCH(QString, destination);
        Sources src;
        // A photo that exists and can be read leaves the destination as the only thing the run can
        // object to.
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        writeFile(f.dest(QStringLiteral("file")), "not a folder");
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        f.run(f.inputs(f.dest(destination)));
        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("保存先のパス名が不正です。")});
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::DestinationEdit});
        // The file standing in the way must keep its contents: the run may neither replace it with
        // a folder nor empty it while trying the path.
        QCOMPARE(readFile(f.dest(QStringLiteral("file"))), QByteArray("not a folder"));
    }

    void fullRun()
    {
        Sources src;
        // The three shapes exercise the scaling to a width of 200: 640 × 480 gives 150 high, 400 ×
        // 200 gives 100, and 300 × 400 gives 266.67. The names cover an upper-case extension and a
        // dot inside the base.
        src.add(QStringLiteral("Photo.JPG"), QSize(640, 480));
        src.add(QStringLiteral("a.b.bmp"), QSize(400, 200)); // more than its header is read at first
        src.add(QStringLiteral("tall.jpeg"), QSize(300, 400));
        Fixture f;
        // With a sheet beside the program, the new destination raises no information box, so the
        // completion message is the only one expected.
        f.withStyleSheet();
        for (const char *name : {"Photo.JPG", "a.b.bmp", "tall.jpeg"})
            f.list.addEntry(QString::fromUtf8(name), src.folder());
        f.run(f.inputs(f.dest()));

        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("変換処理が完了しました。")});
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("メッセージ"));
        QCOMPARE(f.view.progressMaximum, 3);
        // A 0 before the first entry, then each entry's index as 0, 1 and 2, then the maximum at
        // the end. A run that fails at index 3 stops after 2, as missingSourceInTheMiddle checks.
        QCOMPARE(f.view.progressValues, (QList<int>{0, 0, 1, 2, 3}));
        QCOMPARE(f.view.statusTexts, (QStringList{QStringLiteral("ただいま処理中です"), QStringLiteral("処理が完了しました"), QString()}));
        QVERIFY(!f.view.progressVisible);
        // The completion box is open while the status says done, before the bar is hidden.
        QCOMPARE(f.view.events.mid(f.view.events.size() - 4),
                 (QStringList{QStringLiteral("status:処理が完了しました"), QStringLiteral("message:変換処理が完了しました。"),
                              QStringLiteral("progress:hide"), QStringLiteral("status:")}));

        // A thumbnail's name is an s, the photo's name without its last extension, and .jpeg. So
        // a.b.bmp becomes sa.b.jpeg: only the part after the last dot goes.
        const QString thumbs = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep;
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sPhoto.jpeg")), QSize(200, 150));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sa.b.jpeg")), QSize(200, 100));
        // 400 × 200 / 300 is 266.67, and a picture needs whole pixels, so the file is 267 high.
        // The page checked below keeps the unrounded height.
        QCOMPARE(jpegSize(thumbs + QStringLiteral("stall.jpeg")), QSize(200, 267));
        // The copies are compared byte for byte: an original is copied as it is, never decoded and
        // encoded again.
        for (const char *name : {"Photo.JPG", "a.b.bmp", "tall.jpeg"})
            QCOMPARE(readFile(f.dest() + Sep + QStringLiteral("image") + Sep + QString::fromUtf8(name)),
                     readFile(src.folder() + QString::fromUtf8(name)));
        const QByteArray page = readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        // The page ends its lines with CR LF on every platform. The number holds for three entries
        // with this layout, so a change to the page's markup has to change it too.
        QCOMPARE(page.count("\r\n"), 65);
        QVERIFY(page.contains("src=image/Thumbnail/stall.jpeg width=200 height=266.666666666667 alt="));
        // After a run the pictures held are those of the last entry, here tall.jpeg.
        QCOMPARE(f.pictures.source.innerSize(), QSize(300, 400));
        // The height is what limits it: 125 high gives 125 × 300 / 400 = 93.75 wide, rounded to
        // 94.
        QCOMPARE(f.view.lastPreviewInner, QSize(94, 125)); // a tall picture fitted to the preview box
    }

    // Completion means the files are on the device: the one flush comes before the run says it
    // is done, and a flush that fails fails the run, naming the folder, with no word of success.
    void theDeviceIsFlushedBeforeCompletion_data()
    {
        QTest::addColumn<bool>("flushFails");
        QTest::newRow("the flush succeeds") << false;
        QTest::newRow("the flush fails") << true;
    }
    void theDeviceIsFlushedBeforeCompletion()
    {
        QFETCH(bool, flushFails);
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        const QString root = f.dest() + Sep;
        // The order matters, because the whole list is compared below: the destination itself,
        // then the image folder, then the thumbnail folder inside it.
        const QStringList folders{root, DestinationLayout::imageFolder(root), DestinationLayout::thumbnailFolder(root)};
        if (flushFails)
            f.files.failingFlush = folders.last();
        RunRequest in = f.inputs(f.dest());
        in.copyOriginals = true;
        // Uses ConversionRun directly because the outcome is needed as well as what the view
        // recorded.
        const RunResult result = ConversionRun(f.list, f.pictures, f.view, f.files).run(in);

        const QString flush = QStringLiteral("flush");
        // A list of lists: one call that receives all three folders, not three calls with one
        // folder each. However many pictures a run has, the device is waited for once.
        QCOMPARE(f.files.flushed, QList<QStringList>{folders});
        QCOMPARE(f.view.events.count(flush), 1);
        if (!flushFails) {
            // Everything from the flush to the end is compared, so nothing may slip in between. If
            // the status or the box came before the flush, the user could remove the device while
            // files are still only in memory.
            QCOMPARE(f.view.events.mid(f.view.events.indexOf(flush)),
                     (QStringList{flush, QStringLiteral("status:処理が完了しました"),
                                  QStringLiteral("message:変換処理が完了しました。"), QStringLiteral("progress:hide"),
                                  QStringLiteral("status:")}));
            QVERIFY(result.outcome == RunResult::Outcome::Completed);
            return;
        }
        // Builds the expected message from the same Failure type the run uses, so the test depends
        // on the error and the folder and not on the wording the system gives to an input or
        // output error.
        const Failure failure = Failure::forFile(DeviceIoError, folders.last());
        QCOMPARE(f.view.messageTexts(),
                 QStringList{Texts::failureMessage(failure.description(), failure.number(), failure.source())});
        QVERIFY(f.view.messageTexts().constFirst().contains(folders.last()));
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionError);
        QVERIFY(result.outcome == RunResult::Outcome::Failed);
        // A failed run has to leave the window as usable as a completed one: bar hidden and status
        // cleared.
        QVERIFY(!f.view.progressVisible);
        QCOMPARE(f.view.statusTexts.last(), QString());
    }

    // The names a run refuses are those the destination's file system cannot hold, as that file
    // system tells its type and its longest name; with copies the photo's own name too.
    void destinationFileSystemDecidesTheNames_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QString>("fault"); // empty: the run completes
        // An s, fifteen letters and .jpeg make 1 + 15 + 5 = 21 bytes. The rows with 20 and 21
        // bytes show that the limit itself is still allowed.
        const QString twentyOne = QStringLiteral("abcdefghijklmno.jpg"); // thumbnail: 21 bytes
        QTest::newRow("vfat, copy ending in a dot") << "vfat" << 0 << "a.jpg." << true << Texts::endsWithDot("a.jpg.");
        QTest::newRow("vfat, no copy") << "vfat" << 0 << "a.jpg." << false << QString();
        QTest::newRow("exfat, copy with a colon") << "exfat" << 0 << "a.jpg:1" << true
                                                  << Texts::refusedCharacter("a.jpg:1", U':');
        QTest::newRow("ext4, copy ending in a dot") << "ext4" << 255 << "a.jpg." << true << QString();
        QTest::newRow("20 bytes at most, 21") << "ext4" << 20 << twentyOne << false
                                              << Texts::nameTooLong(QStringLiteral("sabcdefghijklmno.jpeg"), 20, true);
        QTest::newRow("21 bytes at most, 21") << "ext4" << 21 << twentyOne << false << QString();
        QTest::newRow("exfat, copy under a device name") << "exfat" << 0 << "con.jpg" << true
                                                         << Texts::reservedOnWindows("con.jpg");
        QTest::newRow("fuse.fusefat, copy with a colon") << "fuse.fusefat" << 0 << "a.jpg:1" << true
                                                         << Texts::refusedCharacter("a.jpg:1", U':');
        QTest::newRow("cifs, copy under a device name") << "cifs" << 0 << "LPT1.jpg" << true
                                                        << Texts::reservedOnWindows("LPT1.jpg");
        QTest::newRow("ext4, copy under a device name") << "ext4" << 255 << "con.jpg" << true << QString();
    }
    void destinationFileSystemDecidesTheNames()
    {
        QFETCH(QString, type);
        QFETCH(int, longest);
        QFETCH(QString, name);
        QFETCH(bool, copies);
        QFETCH(QString, fault);
        // The part before the first dot, in upper case, is what Windows compares with its device
        // names: con.jpg gives CON.
        const QString device = name.section(u'.', 0, 0).toUpper();
        if (device == u"CON" || device == u"LPT1")
            TW_SKIP_ON_WINDOWS("Windows makes no file under a device name: no photo there has one");
        Sources src;
        src.add(name, QSize(64, 48));
        Fixture f;
        f.withStyleSheet();
        // The file system is described by the row, not by the disk the test runs on, so the rules
        // of vfat or cifs can be tried on any machine.
        f.files.fileSystem = FileSystemInfo{type, longest};
        f.list.addEntry(name, src.folder());
        RunRequest in = f.inputs(f.dest());
        in.copyOriginals = copies;
        f.run(in);
        // Joining the messages with a bar shows all of them in the test's output when the run did
        // not just complete.
        if (fault.isEmpty()) {
            QCOMPARE(f.view.messageTexts().join(u'|'), Texts::RunComplete);
            return;
        }
        QCOMPARE(f.view.messageTexts(), QStringList{unwritableNamesMessage({{src.folder() + name, fault}})});
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::ImageList});
        // Names are judged before the destination is made, unlike the quality text in
        // newDestinationBeforeChecks, so this refusal leaves no trace at all.
        QVERIFY(!QFileInfo::exists(f.dest()));
    }

    // The run's decisions (each entry's path and scale, the decode) are told only when asked for.
    void decisionsAreLoggedWhenAsked_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::newRow("by default") << false;
        QTest::newRow("asked for") << true;
    }
    void decisionsAreLoggedWhenAsked()
    {
        QFETCH(bool, asked);
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(640, 480));
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        if (asked)
            QLoggingCategory::setFilterRules(QStringLiteral("thumbwright.run.debug=true"));
        // Runs at the end of the slot even when a failed comparison returns early; otherwise the
        // debug lines would stay switched on for the tests after this one. An empty rule string
        // removes the filter set here.
        const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        const CapturedRunLog log;
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts().join(u'|'), Texts::RunComplete);
        if (!asked) {
            QCOMPARE(CapturedRunLog::lines, QStringList());
            return;
        }
        // 640 × 480 to 200 wide: drawn from a decode at half the size.
        const QString path = src.folder() + QStringLiteral("a.jpg");
        // The decode is asked for at 300 × 225, one and a half times the 200 × 150 wanted. In
        // eighths of 640 × 480, 3/8 gives 240 × 180, which is too small, so 4/8 with 320 × 240 is
        // the first that covers it.
        const QStringList expected{
            QStringLiteral("entry 0 %1 pixels decode to QSize(300, 225) working QSize(200, 150) holds").arg(path),
            QStringLiteral("decode %1 baseline at 4/8 QSize(320, 240) whole").arg(path)};
        // Checked first, so that the loop below cannot index past the end of the captured lines.
        QCOMPARE(CapturedRunLog::lines.size(), expected.size());
        // Only the start of each line is compared, because what may follow it is not the subject
        // here. The second argument prints the actual line on a mismatch.
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(CapturedRunLog::lines[i].startsWith(expected[i]), qPrintable(CapturedRunLog::lines[i]));
    }

    // A photo whose folder and name are Shift_JIS bytes (an archive from an older system) is
    // read by those bytes and published under its decoded name in UTF-8, page and all.
    void photoFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        Sources src;
        // The path is put together as bytes. These bytes are not valid UTF-8, so a trip through an
        // ordinary QString would not bring the same name back.
        const RawFolder raw(QFile::encodeName(src.dir.path()) + "/" + ShiftJisPhoto);
        const QByteArray &folder = raw.path();
        const QByteArray jpeg = encodeJpeg(gradient(QSize(64, 48)), 64, 48, 90, false);
        writeRawFile(folder + "/" + ShiftJisPhoto + ".jpg", jpeg);
        Fixture f;
        ImageListAddition add(f.list);
        // Name and folder go through fromNative, which gives the list strings that still lead back
        // to the raw bytes. The run then has to open the photo by those bytes and name its outputs
        // by the decoded text.
        add.add(NativeNames::fromNative(ShiftJisPhoto + ".jpg"), NativeNames::fromNative(folder + "/"));
        add.finish(f.view);
        QCOMPARE(f.list.count(), 1);
        // With the destination already there, no box about a missing style sheet appears, and the
        // completion message can be expected alone. Other tests here without a program style sheet
        // do the same.
        QVERIFY(QDir().mkpath(f.dest()));
        f.run(f.inputs(f.dest()));

        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
        // The photo is only 64 × 48 and still comes out at 200 × 150: a width larger than the
        // photo enlarges it.
        QCOMPARE(jpegSize(image + QStringLiteral("Thumbnail") + Sep + QStringLiteral("s写真.jpeg")), QSize(200, 150));
        QCOMPARE(readFile(image + QStringLiteral("写真.jpg")), jpeg);
        QVERIFY(readFile(f.dest() + Sep + QStringLiteral("sample.html"))
                    .contains(QStringLiteral("src=image/Thumbnail/s写真.jpeg").toUtf8()));
    }

    void keepSizeAndOptionsOff()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(320, 240));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        // An empty width would normally be refused, but keepSize leaves the text unread. The
        // completion message below shows that the whole run accepts this, not just the check.
        in.widthText = QString();
        in.keepSize = true;
        in.copyOriginals = false;
        in.writePage = false;
        in.progressive = true;
        f.run(in);
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        const QString thumb = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep
            + QStringLiteral("sa.jpeg");
        QCOMPARE(jpegSize(thumb), QSize(320, 240));
        // FF C2 is the JPEG marker that starts a progressive frame; a baseline file has FF C0 in
        // its place.
        QVERIFY(readFile(thumb).contains("\xFF\xC2")); // progressive frame
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("a.jpg")));
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
    }

    // A run whose preview nobody sees draws none, yet writes the same bytes: the preview's size
    // still sets the decode the thumbnail is drawn from.
    void previewOffSameFiles_data()
    {
        // The rows take the thumbnails through different ways of being written, since each could
        // depend on the decoded picture in its own way.
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("width 200") << false << false;
        QTest::newRow("keep size, requantised") << true << false;
        QTest::newRow("keep size, progressive") << true << true;
    }

    void previewOffSameFiles()
    {
        QFETCH(bool, keepSize);
        QFETCH(bool, progressive);
        Sources src;
        src.add(QStringLiteral("wide.jpg"), QSize(1600, 1200));
        src.add(QStringLiteral("tall.jpg"), QSize(300, 1000));
        src.add(QStringLiteral("b.bmp"), QSize(410, 230));
        // Index 0 holds the files of the run that draws its previews, index 1 those of the run
        // that does not.
        QList<QByteArray> written[2];
        for (const bool drawn : {true, false}) {
            Fixture f;
            // Both passes start from the same pictures and have a fixture of their own, so the
            // second neither reads nor overwrites what the first wrote.
            f.pictures = startPictures();
            for (const char *name : {"wide.jpg", "tall.jpg", "b.bmp"})
                f.list.addEntry(QString::fromLatin1(name), src.folder());
            RunRequest in = f.inputs(f.dest());
            in.keepSize = keepSize;
            in.progressive = progressive;
            ConversionRun run(f.list, f.pictures, f.view, f.files);
            // Has to be set before run is called, as do the threads and the memory budget in the
            // other tests.
            run.setPreviewDrawn(drawn);
            const RunResult result = run.run(in);
            QCOMPARE(int(result.outcome), int(RunResult::Outcome::Completed));
            QCOMPARE(f.view.previewsDrawn, drawn ? 3 : 0);
            // Even with nothing drawn, the result carries the last entry's source picture, here
            // b.bmp at 410 × 230, so whoever takes over the result finds the same state.
            QCOMPARE(result.pictures.source.innerSize(), QSize(410, 230));
            const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
            for (const char *name : {"swide.jpeg", "stall.jpeg", "sb.jpeg"})
                written[drawn ? 0 : 1] << readFile(image + QStringLiteral("Thumbnail") + Sep + QString::fromLatin1(name));
            // The page goes into the comparison too, since the sizes it states are worked out from
            // the same pictures.
            written[drawn ? 0 : 1] << readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        }
        QCOMPARE(written[1], written[0]);
    }

    // A vanished source is a load failure naming the file; earlier entries stay written,
    // nothing of a later one is written (however many workers ran ahead), and the run's end
    // clears the progress display.
    // The workers look ahead a bounded number of entries, each keeping its file open from its
    // guess to its work: a long list holds few descriptors at once, well within what a process
    // may have.
    void longListHoldsFewDescriptors()
    {
        Sources src;
        // Noise hardly compresses, which is what lifts a picture of just 256 × 256 above the size
        // checked on the next line. A smooth gradient of the same size would stay far below it.
        writeFile(src.folder() + QStringLiteral("big.jpg"), encodeJpeg(noise(QSize(256, 256)), 256, 256, 95, false));
        QVERIFY(QFileInfo(src.folder() + QStringLiteral("big.jpg")).size() > 64 * 1024); // kept open, not read whole
        Fixture f;
        f.withStyleSheet();
        for (int i = 0; i < 400; ++i)
            f.list.addEntry(QStringLiteral("big.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        // Made last, after the fixture, the list and the destination, so its starting count
        // already includes whatever those hold open.
        DescriptorCountingView view;
        const int threads = 4;
        ConversionRun run(f.list, f.pictures, view, f.files);
        run.setThreads(threads);
        // moveInto gives the pictures and the root to the fixture, so both outlive the temporary
        // result.
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);
        QCOMPARE(view.messageTexts().join(u'|'), Texts::RunComplete);
        // The look-ahead's sources (eight entries a worker) and the entries at work; the
        // thumbnail and copy of each entry of the look-ahead and of those the run has taken but
        // not yet named (written without a name, they stay open until named); and a few the
        // system opens meanwhile. Far fewer than the list's.
        const int window = 8 * threads;
        // With four workers the window is 8 × 4 = 32, and the bound 32 + 4 + 128 + 16 = 180. The
        // 128 are two files for each entry of two windows. One descriptor kept for each of the 400
        // entries would go well past it.
        const int bound = window + threads + 2 * 2 * window + 16;
        QVERIFY2(view.peak - view.before <= bound, qPrintable(QString::number(view.peak - view.before)));
    }

    void missingSourceInTheMiddle_data()
    {
        // The same outcome is expected for one worker, for many, and for many that must wait for
        // memory: neither threads nor budget may change what is on disk after a failure.
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("one at a time") << 1 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers") << 8 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers waiting for memory") << 8 << OneEntry;
    }
    void missingSourceInTheMiddle()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        Sources src;
        Fixture f;
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            // p3.jpg is listed but not created. It comes fourth of ten, so there are entries
            // before it that must stay and entries after it that must not appear.
            if (i != 3)
                src.add(name, QSize(64, 48));
            f.list.addEntry(name, src.folder());
        }
        QVERIFY(QDir().mkpath(f.dest()));
        ConversionRun run(f.list, f.pictures, f.view, f.files);
        run.setThreads(threads);
        // Passes the row's value through budgetFor together with the list, so the list has to be
        // complete by now.
        run.setMemoryBudget(budgetFor(budget, f.list));
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(src.folder() + QStringLiteral("p3.jpg")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("エラー番号は、53です。")));
        // The fault lies in a photo on disk and not in an input field, so no control is given the
        // focus.
        QVERIFY(f.view.focus.isEmpty());
        // Exactly the earlier entries' files: nothing of a later one, not even a hidden part.
        const QDir::Filters all = QDir::Files | QDir::Hidden;
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("sp0.jpeg"), QStringLiteral("sp1.jpeg"), QStringLiteral("sp2.jpeg")}));
        QCOMPARE(QDir(image).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("p0.jpg"), QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")}));
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
        // The bar stops at the index of the last entry that succeeded: p3 fails before its own
        // value is shown, and the final value of 10 is never reached.
        QCOMPARE(f.view.progressValues, (QList<int>{0, 0, 1, 2}));
        QVERIFY(!f.view.progressVisible);
        QCOMPARE(f.view.statusTexts.last(), QString());
    }

    // One run at a time writes into a destination: a second one is refused at once and the first
    // loses nothing; the lock goes with the first run's process, however that ends.
    void oneRunPerDestination_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the first run completes") << false;
        QTest::newRow("the first run is killed") << true;
    }
    void oneRunPerDestination()
    {
        QFETCH(bool, killed);
        Sources src;
        QStringList names;
        // The second run below lists only the first of these photos. The files of the other three
        // show that the first run, not the second, filled the destination.
        for (int i = 0; i < 4; ++i) {
            names << QStringLiteral("p%1.jpg").arg(i);
            src.add(names.last(), QSize(64, 48));
        }
        Fixture f;
        QVERIFY(QDir().mkpath(f.dest()));
        QProcess first;
        // The first run lives in a process of its own, because the test must be able to kill it in
        // the middle, with no chance to tidy up after itself.
        first.start(QStringLiteral(TW_RUN_HELPER), {src.dir.path(), f.dest()});
        QVERIFY(first.waitForStarted());
        QByteArray said;
        // Output may arrive in pieces, so it is gathered until the whole line is there. The wait
        // gives up after 60 seconds without output, or when the process ends, and the next check
        // then shows what was said.
        while (!said.contains("running\n") && first.waitForReadyRead(60000))
            said += first.readAllStandardOutput();
        QVERIFY2(said.contains("running\n"), said.constData());

        f.list.addEntry(names.first(), src.folder());
        f.run(f.inputs(f.dest()));
        // Sent while the first run still holds the destination. The refusal names the destination
        // and comes back at once; it does not wait for the other run to end.
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::destinationBusy(f.dest())});
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::DestinationEdit});

        const QString image = f.dest() + Sep + QStringLiteral("image");
        const QDir::Filters all = QDir::Files | QDir::Hidden;
        if (killed) {
            first.kill();
            QVERIFY(first.waitForFinished(60000));
        } else {
            // The line end lets the waiting process carry on; closing its input afterwards tells
            // it that nothing more will come.
            first.write("\n");
            first.closeWriteChannel();
            QVERIFY(first.waitForFinished(60000));
            QCOMPARE(first.exitCode(), 0);
            QVERIFY(first.readAllStandardOutput().contains(Texts::RunComplete.toUtf8()));
            // The names come sorted and complete, p0 to p3, with hidden entries included: the
            // refused run took nothing away, and no half-written part is left.
            QCOMPARE(QDir(image).entryList(all, QDir::Name), names);
            QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all).size(), names.size());
            QVERIFY(QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
        }

        // The destination is free again; what a killed run left hidden is swept away.
        f.view = RecordingView();
        // Works after both endings, so the lock does not depend on the first process releasing it
        // in an orderly way; a lock left on disk would refuse this run. The view was replaced just
        // before, so the earlier refusal is not counted again.
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(QDir(f.dest()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".tw")),
                 QStringList());
        QCOMPARE(QDir(image).entryList(all).filter(QStringLiteral(".tw")), QStringList());
    }

    // Two different pictures that would share a thumbnail (and a copy) are refused before
    // anything is written; one file listed twice, under any spelling of its path, is not.
    void nameClashes_data()
    {
        // Paths are written with forward slashes and placeholders, and the test puts the real
        // folders in their place.
        QTest::addColumn<QStringList>("listed"); // {a}, {b}: two source folders; {dest}: the destination
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QStringList>("clashing"); // the sources the message names; empty: no clash
        const QStringList none;
        QTest::newRow("one name from two cameras") << QStringList{"{a}/IMG_0001.JPG", "{b}/IMG_0001.JPG"} << true
                                                   << QStringList{"{a}/IMG_0001.JPG", "{b}/IMG_0001.JPG"};
        // Without copies the two originals never meet, but both would make ssame.jpeg, as the
        // thumbnail's name drops the extension.
        QTest::newRow("a JPEG and a BMP of one base") << QStringList{"{a}/same.jpg", "{a}/same.bmp"} << false
                                                      << QStringList{"{a}/same.jpg", "{a}/same.bmp"};
        // Names are compared without regard to case, so the pair is refused even where the file
        // system could hold both. The folder may later be copied to one that cannot.
        QTest::newRow("names that differ in case only") << QStringList{"{a}/Photo.jpg", "{b}/photo.JPG"} << true
                                                        << QStringList{"{a}/Photo.jpg", "{b}/photo.JPG"};
        QTest::newRow("the same file twice") << QStringList{"{a}/same.jpg", "{b}/x.jpg", "{a}/same.jpg"} << true << none;
        QTest::newRow("one file by two paths") << QStringList{"{a}/same.jpg", "{a}/./same.jpg", "{b}/link.jpg"}
                                               << true << none;
        // The second entry's copy would land on the first entry's own source, so these count as
        // two pictures fighting over one file although one of them lies in the destination
        // already.
        QTest::newRow("the image folder's file, then a namesake copied over it")
            << QStringList{"{dest}/image/x.jpg", "{a}/x.jpg"} << true << QStringList{"{dest}/image/x.jpg", "{a}/x.jpg"};
        QTest::newRow("a namesake, then the image folder's file, nothing copied")
            << QStringList{"{a}/x.jpg", "{dest}/image/x.jpg"} << false << QStringList{"{a}/x.jpg", "{dest}/image/x.jpg"};
    }
    void nameClashes()
    {
        QFETCH(QStringList, listed);
        QFETCH(bool, copies);
        QFETCH(QStringList, clashing);
        Sources a;
        Sources b;
        Fixture f;
        f.withStyleSheet();
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QVERIFY(QDir().mkpath(image));
        // The separators are replaced last, after the folders have been filled in, so that the
        // whole path ends up in the platform's form.
        const auto expand = [&](QStringList paths) {
            return paths.replaceInStrings(QStringLiteral("{a}"), a.dir.path())
                .replaceInStrings(QStringLiteral("{b}"), b.dir.path())
                .replaceInStrings(QStringLiteral("{dest}"), f.dest())
                .replaceInStrings(QStringLiteral("/"), Sep);
        };
        if (listed.contains(QStringLiteral("{b}/link.jpg")))
            TW_SKIP_ON_WINDOWS("a link on Windows is a shortcut file, not a second path to the photo");
        // The link is made before the photo it points to. In the row that uses it, same.jpg is
        // listed first and so is written before the link is looked up.
        QVERIFY(QFile::link(a.dir.path() + QStringLiteral("/same.jpg"), b.dir.path() + QStringLiteral("/link.jpg")));
        for (const QString &path : expand(listed)) {
            const QFileInfo file(path);
            if (!file.exists())
                writePicture(file.absoluteFilePath(), QSize(64, 48));
            // path() keeps the row's spelling, so the form with /./ reaches the list as written.
            // An absolute path would be tidied, and the test would no longer show that two
            // spellings count as one file.
            f.list.addEntry(file.fileName(), QDir::toNativeSeparators(file.path()) + Sep);
        }
        // Lists each entry below the destination with its size. The iterator promises no order, so
        // the lines are sorted before two listings can be compared.
        const auto tree = [&] {
            QStringList out;
            for (QDirIterator it(f.dest(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                out << it.next() + QLatin1Char(' ') + QString::number(QFileInfo(it.filePath()).size());
            out.sort();
            return out;
        };
        // Taken after the photos are written, since some rows put one inside the destination
        // itself.
        const QStringList before = tree();
        RunRequest in = f.inputs(f.dest());
        in.copyOriginals = copies;
        f.run(in);

        if (clashing.isEmpty()) {
            QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
            return;
        }
        // The message names the thumbnail after the first source listed. For Photo.jpg and
        // photo.JPG that is sPhoto.jpeg, in the first one's spelling.
        const QString thumbnail = image + Sep + QStringLiteral("Thumbnail") + Sep
            + QStringLiteral("s") + baseNameOf(QFileInfo(expand(clashing).first()).fileName()) + QStringLiteral(".jpeg");
        QString expected = Texts::NameClash + Texts::CRLF + Texts::CRLF + thumbnail + QStringLiteral("：");
        for (const QString &source : expand(clashing))
            expected += Texts::CRLF + QStringLiteral("　") + source;
        QCOMPARE(f.view.messageTexts(), QStringList{expected});
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionError);
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::ImageList});
        QCOMPARE(tree(), before);
        QVERIFY(!f.view.progressVisible);
    }

    // The destination's file system type decides which names it holds.
    void nameRulesOverFileSystems_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault"); // empty: the name is held
        // This character is one UTF-16 unit but three bytes in UTF-8. With .jpg the lengths are
        // 251 + 4 = 255 and 252 + 4 = 256 units, and 83 × 3 + 4 = 253 and 84 × 3 + 4 = 256 bytes.
        const QString kanji255 = QString(251, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString kanji256 = QString(252, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString bytes253 = QString(83, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString bytes256 = QString(84, QChar(0x5199)) + QStringLiteral(".jpg");
        QTest::newRow("exfat, colon") << "exfat" << "12:30.jpg" << Texts::refusedCharacter("12:30.jpg", U':');
        QTest::newRow("vfat, question mark") << "vfat" << "why?.jpg" << Texts::refusedCharacter("why?.jpg", U'?');
        QTest::newRow("ntfs3, quote") << "ntfs3" << "say\"hi\".jpg" << Texts::refusedCharacter("say\"hi\".jpg", U'"');
        QTest::newRow("fuseblk, asterisk") << "fuseblk" << "a*b.jpg" << Texts::refusedCharacter("a*b.jpg", U'*');
        QTest::newRow("msdos, less than") << "msdos" << "a<b.jpg" << Texts::refusedCharacter("a<b.jpg", U'<');
        QTest::newRow("exfat, greater than") << "exfat" << "a>b.jpg" << Texts::refusedCharacter("a>b.jpg", U'>');
        QTest::newRow("exfat, bar") << "exfat" << "a|b.jpg" << Texts::refusedCharacter("a|b.jpg", U'|');
        QTest::newRow("exfat, backslash") << "exfat" << "a\\b.jpg" << Texts::refusedCharacter("a\\b.jpg", U'\\');
        QTest::newRow("exfat, a tab") << "exfat" << "a\tb.jpg" << Texts::refusedCharacter("a\tb.jpg", U'\t');
        // The literal is split because b is a hexadecimal digit: in one piece, the escape would
        // swallow it and stand for another character.
        QTest::newRow("exfat, U+001F") << "exfat" << "a\x1f" "b.jpg" << Texts::refusedCharacter("a\x1f" "b.jpg", U'\x1f');
        QTest::newRow("exfat, a blank inside") << "exfat" << "a b.jpg" << QString();
        QTest::newRow("vfat, a dot at the end") << "vfat" << "a.jpg." << Texts::endsWithDot("a.jpg.");
        QTest::newRow("exfat, a blank at the end") << "exfat" << "a.jpg " << Texts::endsWithBlank("a.jpg ");
        // 255 units here are 757 bytes in UTF-8, so the Windows file systems are held to units and
        // the limit of 255 bytes passed in by the test does not apply to them.
        QTest::newRow("exfat, 255 units") << "exfat" << kanji255 << QString();
        QTest::newRow("exfat, 256 units") << "exfat" << kanji256 << Texts::nameTooLong(kanji256, 255, false);
        QTest::newRow("NTFS as Windows names it") << "NTFS" << "a:b.jpg" << Texts::refusedCharacter("a:b.jpg", U':');
        QTest::newRow("ext4, every one of those") << "ext4" << "a:b?c*<|>\"\\\t.jpg. " << QString();
        QTest::newRow("ext4, 253 bytes") << "ext4" << bytes253 << QString();
        QTest::newRow("ext4, 256 bytes") << "ext4" << bytes256 << Texts::nameTooLong(bytes256, 255, true);
        // When the type is not known, the Windows rules are not applied: a name is not refused on
        // a mere suspicion.
        QTest::newRow("unknown type") << "" << "a:b.jpg" << QString();
        // Through FUSE and on a Windows share, all the same rules.
        QTest::newRow("fuse.fusefat, colon") << "fuse.fusefat" << "12:30.jpg" << Texts::refusedCharacter("12:30.jpg", U':');
        QTest::newRow("fuse.exfat, a dot at the end") << "fuse.exfat" << "a.jpg." << Texts::endsWithDot("a.jpg.");
        QTest::newRow("fuse.ntfs-3g, 256 units") << "fuse.ntfs-3g" << kanji256 << Texts::nameTooLong(kanji256, 255, false);
        QTest::newRow("cifs, bar") << "cifs" << "a|b.jpg" << Texts::refusedCharacter("a|b.jpg", U'|');
        QTest::newRow("smb3, question mark") << "smb3" << "why?.jpg" << Texts::refusedCharacter("why?.jpg", U'?');
        // Windows' device names, whatever their extension or case, on each of them.
        const auto reserved = [](const char *type, const char *name) {
            QTest::addRow("%s, reserved %s", type, name)
                << QString::fromLatin1(type) << QString::fromLatin1(name) << Texts::reservedOnWindows(QString::fromLatin1(name));
        };
        reserved("vfat", "CON.jpg");
        reserved("exfat", "prn.JPG");
        reserved("ntfs3", "Aux.jpeg");
        reserved("fuseblk", "NUL.bmp");
        reserved("fuse.fusefat", "COM1.jpg");
        reserved("fuse.exfat", "com9.jpg");
        reserved("cifs", "LPT1.jpg");
        // Only the part before the first dot counts, so a second extension does not rescue the
        // name.
        reserved("smb3", "lpt9.tar.jpg");
        // Blanks between the device name and the dot are ignored as well.
        reserved("exfat", "CON .jpg");
        reserved("exfat", "NUL");
        // Windows takes the superscript digits for port numbers too, so this name is as reserved
        // as COM1.
        QTest::newRow("exfat, superscript port") << "exfat" << "COM\u00B9.jpg" << Texts::reservedOnWindows("COM\u00B9.jpg");
        // Ports are a single digit from 1 to 9: neither 0 nor a second digit makes a reserved
        // name, as this row and the next show.
        QTest::newRow("exfat, COM0 is a name") << "exfat" << "COM0.jpg" << QString();
        QTest::newRow("exfat, COM10 is a name") << "exfat" << "COM10.jpg" << QString();
        QTest::newRow("exfat, CONSOLE is a name") << "exfat" << "CONSOLE.jpg" << QString();
        // The s in front takes a thumbnail out of the reserved names, so such a photo is refused
        // only when it is copied under its own name.
        QTest::newRow("exfat, the thumbnail's own name") << "exfat" << "sCON.jpeg" << QString();
        QTest::newRow("ext4, CON is a name") << "ext4" << "CON.jpg" << QString();
        QTest::newRow("btrfs, NUL is a name") << "btrfs" << "nul.jpg" << QString();
    }
    void nameRulesOverFileSystems()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, fault);
        // No fault comes back as nullopt, which value_or turns into the empty string the table
        // uses for a name that is held.
        QCOMPARE(nameFault(name, nameRulesFor(type, 255)).value_or(QString()), fault);
    }

    // A destination yet to be made is judged by the file system it will be made on; one in a
    // folder from an old archive, named in Shift_JIS bytes, by the one that holds it.
    void fileSystemOfAFolderYetToBeMade_data()
    {
        QTest::addColumn<QByteArray>("below");
        QTest::newRow("yet to be made") << QByteArray("/a/b/c");
#ifndef Q_OS_WIN
        QTest::newRow("a folder named in Shift_JIS") << "/" + TestFiles::ShiftJisPhoto;
        QTest::newRow("below it, yet to be made") << "/" + TestFiles::ShiftJisPhoto + "/a/b";
#endif
    }
    void fileSystemOfAFolderYetToBeMade()
    {
        QFETCH(QByteArray, below);
        QTemporaryDir dir;
        const FileSystemInfo here = fileSystemOf(dir.path());
        const TestFiles::RawFolder raw(QFile::encodeName(dir.path()) + "/" + TestFiles::ShiftJisPhoto);
        // The path is joined as bytes and then converted, so the Shift_JIS folder is found by its
        // real name. For /a/b/c nothing exists yet, and the answer has to come from the nearest
        // folder above that does.
        const FileSystemInfo there = fileSystemOf(NativeNames::fromNative(QFile::encodeName(dir.path()) + below));
        // Without these two checks, a lookup that fails for both paths would give equal empty
        // answers and pass.
        QVERIFY(!here.type.isEmpty());
        QVERIFY(here.longestNameBytes > 0);
        QCOMPARE(there.type, here.type);
        QCOMPARE(there.longestNameBytes, here.longestNameBytes);
    }

    // Many clashes: the first few named, then how many more.
    void manyNameClashesAreCut()
    {
        QList<NameClash> clashes;
        // Thirteen clashes, numbered from 0. Ten are spelled out, so number 9 is the last named
        // and number 10 is missing, and the closing line counts the remaining three.
        for (int i = 0; i < 13; ++i)
            clashes.append({QStringLiteral("/d/image/Thumbnail/s%1.jpeg").arg(i),
                            {QStringLiteral("/a/%1.jpg").arg(i), QStringLiteral("/b/%1.jpg").arg(i)}});
        const QString text = nameClashMessage(clashes);
        QVERIFY(text.contains(QStringLiteral("/b/9.jpg")));
        QVERIFY(!text.contains(QStringLiteral("/a/10.jpg")));
        QVERIFY(text.endsWith(Texts::CRLF + QStringLiteral("ほか3件")));
    }

    // An entry whose file an earlier entry writes (its copy or its thumbnail) is made from
    // what that entry wrote, however many workers run ahead.
    void readsWhatAnEarlierEntryWrote_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("one worker") << 1 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers") << 8 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers, no room beyond one entry") << 8 << OneEntry;
    }
    void readsWhatAnEarlierEntryWrote()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        Sources src;
        Fixture f;
        const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
        const QString thumbs = image + QStringLiteral("Thumbnail") + Sep;
        QVERIFY(QDir().mkpath(thumbs));
        // What lies in the destination from before: other shapes than the new pictures.
        writePicture(image + QStringLiteral("x.jpg"), QSize(100, 20));
        // The old files are five times as wide as high, so a thumbnail made from one would be 200
        // × 40. One made from the new 64 × 48 pictures is 200 × 150, and the height tells which
        // was read.
        writePicture(thumbs + QStringLiteral("sy.jpeg"), QSize(50, 10));
        src.add(QStringLiteral("x.jpg"), QSize(64, 48));
        src.add(QStringLiteral("y.jpg"), QSize(64, 48));
        for (int i = 0; i < 6; ++i) {
            src.add(QStringLiteral("f%1.jpg").arg(i), QSize(64, 48));
            f.list.addEntry(QStringLiteral("f%1.jpg").arg(i), src.folder());
        }
        // These four depend on each other in this order: x and y are written first, then read back
        // from the image and thumbnail folders. Listing the destination's x.jpg before its
        // namesake would be a clash, as nameClashes shows.
        f.list.addEntry(QStringLiteral("x.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("y.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("x.jpg"), image);
        f.list.addEntry(QStringLiteral("sy.jpeg"), thumbs);
        for (int i = 0; i < 6; ++i) // the entries after those that wait go on meanwhile
            f.list.addEntry(QStringLiteral("f%1.jpg").arg(i), src.folder());
        ConversionRun run(f.list, f.pictures, f.view, f.files);
        run.setThreads(threads);
        run.setMemoryBudget(budgetFor(budget, f.list));
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        // The later entry's source is already the file its own copy would go to. It must come
        // through whole, not be emptied by copying onto itself.
        QCOMPARE(readFile(image + QStringLiteral("x.jpg")), readFile(src.folder() + QStringLiteral("x.jpg")));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sx.jpeg")), QSize(200, 150));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("ssy.jpeg")), QSize(200, 150));
        // The thumbnail made for y.jpg is itself a listed photo, so it is copied to the image
        // folder, and the copy must match its new contents.
        QCOMPARE(readFile(image + QStringLiteral("sy.jpeg")), readFile(thumbs + QStringLiteral("sy.jpeg")));
        const QByteArray page = readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        // Six, four and six entries make 16, repeats included: the page shows a photo as often as
        // it is listed.
        QCOMPARE(page.count(" width=200 height=150 alt="), 16);
    }

    // A re-run over a page the user filled in carries the texts over, keeps the old page outside
    // the destination and says where; a page it cannot read back is written anew and kept, and
    // a warning box of its own says why, before the completion message.
    void completionSaysWhatBecameOfTheOldPage()
    {
        Sources src;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            src.add(QString::fromLatin1(name), QSize(64, 48));
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("b.jpg"), src.folder());
        const QString page = f.dest() + Sep + QStringLiteral("sample.html");
        f.run(f.inputs(f.dest()));
        f.run(f.inputs(f.dest())); // the same page again: nothing to keep
        QCOMPARE(f.view.messageTexts(), (QStringList{Texts::RunComplete, Texts::RunComplete}));
        const QString history = PageHistory(PageHistory::defaultRoot(), f.dest() + Sep).folder();
#ifdef Q_OS_WIN
        // The user's local application data (under Wine, in the build's own prefix).
        const QString state = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
        const QString state = qEnvironmentVariable("XDG_STATE_HOME");
#endif
        QVERIFY2(history.startsWith(state + QStringLiteral("/thumbwright/backups/out-")), qPrintable(history));

        QByteArray filled = readFile(page);
        filled.replace("ここにタイトルを記入", "夏の旅");
        // Only the first placeholder is replaced, the one for a.jpg. Its eleven characters take
        // three bytes each in UTF-8, hence the 33.
        filled.replace(filled.indexOf("ここにメッセージを記入"), 33, "朝の浜");
        writeFile(page, filled);
        // A third photo makes the new page differ from the old one, so the run has to rebuild it
        // and move the texts over.
        f.list.addEntry(QStringLiteral("c.jpg"), src.folder());
        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        const QStringList kept = QDir(history).entryList({QStringLiteral("sample.html.*.bak")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(history + QLatin1Char('/') + kept.first()), filled);
        QVERIFY(QDir(f.dest()).entryList({QStringLiteral("*.bak")}).isEmpty());
        const QByteArray carried = readFile(page);
        QCOMPARE(carried.count("夏の旅"), 1);
        // Runs on into the section of b.jpg, which proves that the text stayed with a.jpg and did
        // not slip to a neighbour.
        QVERIFY(carried.contains("朝の浜\r\n        <!--テキストここまで-->\r\n      </p>\r\n      <p class=graph>\r\n"
                                 "        <!--画像-->\r\n        <a href=image/b.jpg "));
        // Three photos, one with a text of its own, leave two placeholders: b.jpg, not filled in
        // before, and c.jpg, which is new. The message below counts two places carried over, the
        // title and this one text.
        QCOMPARE(carried.count("ここにメッセージを記入"), 2);
        QCOMPARE(f.view.messageTexts(),
                 QStringList{Texts::RunComplete + Texts::CRLF + QStringLiteral("以前のページの書き込みを引き継ぎました：2か所")
                             + Texts::CRLF + QStringLiteral("以前のページは次の場所に残しました：") + Texts::CRLF
                             + history + QLatin1Char('/') + kept.first()});
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionMessage);

        writeFile(page, "my edits\r\n");
        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        // Sorted by time with the newest first, so the first entry is the page this run put aside
        // and not the one kept by the run before.
        const QStringList keptAgain = QDir(history).entryList({QStringLiteral("sample.html.*.bak")}, QDir::Files, QDir::Time);
        QCOMPARE(keptAgain.size(), 2);
        const QString backup = history + QLatin1Char('/') + keptAgain.first();
        QCOMPARE(readFile(backup), QByteArray("my edits\r\n"));
        // The warning comes first and in a box of its own, so the completion message that follows
        // stays the plain one, without the lines about texts carried over.
        QCOMPARE(f.view.messages.size(), 2);
        QCOMPARE(f.view.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionWarning);
        QCOMPARE(f.view.messages[0].text,
                 QStringLiteral("以前のページの写真の欄を読み取れないため、書き込みを引き継げませんでした：") + Texts::CRLF
                     + QStringLiteral("写真の欄（<p class=graph>と<!--画像-->）が見つかりません。") + Texts::CRLF
                     + QStringLiteral("sample.htmlは新しい一覧で作り直しました。") + Texts::CRLF
                     + QStringLiteral("以前のページは次の場所に残しました：") + Texts::CRLF + backup);
        QCOMPARE(f.view.messages[1].text, Texts::RunComplete);
    }

    void zeroWidthIsRefusedClearly()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        // Passes the check of the text, so the run starts and fails at the first photo. The
        // message then has to give the number and the photo's path, for the user to see what could
        // not be done.
        in.widthText = QStringLiteral("0");
        f.run(in);
        QCOMPARE(f.view.messages.size(), 1);
        QVERIFY(f.view.messages[0].text.contains(QStringLiteral("エラー番号は、380です。")));
        QVERIFY(f.view.messages[0].text.contains(src.folder() + QStringLiteral("a.jpg")));
    }
};

// The class is declared in a source file, so the code moc generates for it has to be included here
// as well; without it the meta-object would be missing when linking.
TW_TEST_MAIN(TestRun)
#include "test_run.moc"
