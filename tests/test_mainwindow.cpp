// The main window itself: its layout and controls, the settings it starts from and keeps,
// its commands and boxes, and its input boxes.
#include "tests/TestMain.h"
#include "tests/TextFit.h"
#include "tests/WindowFixture.h"
#include "ui/QtTranslations.h"

#include <QtTest>

// Most tests build a Window of their own, so settings, list, recorded boxes and started programs
// do not carry over from one to the next. Boxes and program starts are recorded rather than shown
// or carried out, which lets a test compare their exact texts and number.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. The locale is checked first, and the
    // translations are in place before a test creates its window.
    void initTestCase()
    {
        TextFit::checkLocaleIsTheOneAsked();
        loadQtTranslations(*QCoreApplication::instance());
    }

    // The panel starts at 96 and would run to 760, past the status bar's right edge at 664. The
    // progress bar starts 20 inside the panel, at 116, and ends at 660, so its width of 544 is
    // bounded by the status bar and not by the panel.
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
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        const QPoint screenCentre = form.screen()->availableGeometry().center();
        // Two pixels of slack, summed over both axes, take up the rounding when odd sizes are
        // halved.
        QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 2, "not centred");
        // The font itself holds Japanese, so captions never depend on a fallback.
        QVERIFY(QFontMetrics(form.font()).inFont(QChar(u'覧')));
    }

    // Places are relative to the parent named in the row, so moving a frame takes its children
    // along without changing their rows.
    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        const QString win = QStringLiteral("client");
        const QString f1 = QStringLiteral("Frame1");
        const QString f2 = QStringLiteral("Frame2");
        // The control's object name doubles as the row's title, so a failure names the control at
        // once.
        auto row = [](const char *name, const QString &parent, QRect place) {
            QTest::newRow(name) << QString::fromLatin1(name) << parent << place;
        };
        row("Drive1", win, {12, 12, 193, 20});
        row("Dir1", win, {12, 36, 189, 132});
        row("File1", win, {12, 180, 189, 198});
        row("Command3", win, {116, 384, 85, 25});
        row("Picture3", win, {212, 12, 193, 129});
        // Lies inside Picture3, as List2 lies inside List1 below. Both are hidden at start-up, so
        // the overlap does not show.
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
        // Two frames deep: 420 + 20 + 20 and 6 + 180 + 24 put this box at 460, 210 in the window.
        row("Check2", f2, {20, 24, 149, 17});
        row("Check1", f2, {20, 48, 173, 17});
        row("Label1_3", f1, {20, 266, 36, 12});
        row("Command4", f1, {60, 264, 37, 17});
        row("Text2", f1, {20, 288, 201, 18});
        row("Label1_9", f1, {20, 312, 159, 12});
        row("Command2", win, {568, 350, 85, 25});
        row("Command5", win, {568, 384, 85, 25});
        // The place the hidden bar has at first. For the same status bar and panel,
        // progressBarGeometry gives a rectangle 544 wide instead of 109.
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
        // The parent is checked as well as the rectangle, since the same numbers under another
        // parent would be another place on the screen.
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), place);
    }

    // Every caption fits its place in the window's font, which is the face it names, under
    // whatever locale the suite runs in (fontconfig lists the faces by their Japanese names
    // under a Japanese one).
    void captionsFit()
    {
        Window w;
        MainWindow &form = w.open(false);
        // Comes before the measuring: widths taken in a substitute face would say nothing about
        // the intended one.
        TextFit::checkFaceFound(form.font());
        TextFit::checkTextsFit(&form);
    }

    // A line edit's own menu speaks the locale's language: Japanese under ja_JP, else English.
    void contextMenuInTheLocalesLanguage()
    {
        Window w;
        MainWindow &form = w.open(false);
        // The caller owns this menu. Being declared after the window, it is deleted before the
        // line edit it was made for.
        const std::unique_ptr<QMenu> menu(w.get<QLineEdit>(QStringLiteral("Text2"))->createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        // Keeps the loop below from passing on an empty or nearly empty menu.
        QVERIFY(texts.size() >= 6);
        const bool japanese = QLocale().language() == QLocale::Japanese;
        if (japanese)
            TW_SKIP_ON_WINDOWS("Qt's Japanese texts lie beside the program only in the zip, not in the build tree");
        for (const QString &text : texts) {
            // A Japanese text may still contain ASCII, such as a shortcut letter, so the question
            // is whether the whole text is ASCII. That must be so in English and must not be so in
            // Japanese for each entry.
            const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
            QVERIFY2(ascii != japanese, qPrintable(text));
        }
        QVERIFY(form.font().pixelSize() == 12);
    }

    // Enter and Return press the focused button, as Space does.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    // Uses two buttons whose effect can be seen without preparation. Nothing is selected for
    // Command3 to add, so its press shows up as a message.
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        Window w;
        w.open();
        auto *add = w.get<QPushButton>(QStringLiteral("Command3"));
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key(key));
        QCOMPARE(w.boxes.texts(), QStringList{Texts::NothingToAdd});
        auto *open = w.get<QPushButton>(QStringLiteral("Command5"));
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key(key));
        // Command5 either starts the file manager or reports a missing folder, depending on the
        // destination. Both count here: one message from the first button plus one effect of the
        // second make 2.
        QCOMPARE(w.starter.recorded.size() + w.boxes.texts().size(), 2);
    }

    void menus()
    {
        Window w;
        MainWindow &form = w.open(false);
        QStringList bar;
        // Turns each menu into one line of name=caption pairs, so names, captions, access keys and
        // order are compared in one go.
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

    // Seventeen controls take part: Drive1, the fifteen walked here, and Check4.
    void tabOrder()
    {
        Window w;
        w.open();
        QCOMPARE(w.focusName(), QStringLiteral("Drive1"));
        QStringList walked;
        for (int i = 0; i < 15; ++i) {
            // The key goes to whichever control has the focus at that moment, so one wrong step
            // shifts the rest of the recorded walk.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << w.focusName();
        }
        QCOMPARE(walked, (QStringList{"Dir1", "File1", "Command3", "List1", "Command1", "Text1", "Text3", "Check3",
                                      "Command4", "Text2", "Command2", "Command5", "Picture3", "Check1", "Check2"}));
        // The first of these two Tabs goes from Check2 to Check4, the second from there to the
        // start.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(w.focusName(), QStringLiteral("Drive1")); // after Check4, round again
        // The walk passed through the quality box, which is checked on leaving. Its starting value
        // must not bring up a message.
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
        // The texts are Japanese and need UTF-8, while object names are plain ASCII. A row without
        // a third argument expects an empty description.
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
        // Qt keeps and owns this interface, so it is not deleted here.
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
            // Leaves out what Tab does not stop at in its own right: hidden widgets, those without
            // Tab focus, those that pass the focus to a proxy, and the inner widgets of a scroll
            // area, for which the area itself speaks.
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()
                || qobject_cast<QAbstractScrollArea *>(widget->parentWidget()))
                continue;
            const QString spoken = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            QVERIFY2(!spoken.isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(!byName.contains(spoken),
                     qPrintable(widget->objectName() + QStringLiteral(" sounds like ") + byName.value(spoken)));
            // Remembers the object name under the spoken one, so that a clash can name both
            // controls.
            byName.insert(spoken, widget->objectName());
        }
        // The number of stops in tabOrder. Fewer would mean that the filter above had dropped real
        // controls and the loop had proved little.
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
        // Follows from Check4 being off; keepSizeBox shows the width box disabled once it is on.
        QVERIFY(w.get(QStringLiteral("Text1"))->isEnabled());
        QCOMPARE(w.list().count(), 0);
        // List2 is the folder column of the same list.
        QCOMPARE(w.get<QListView>(QStringLiteral("List2"))->model(), &w.list());
        QCOMPARE(w.get<QListView>(QStringLiteral("List2"))->modelColumn(), int(ImageList::FolderColumn));
    }

    // {vol}, {cwd} and {prog} stand for folders that exist only while the test runs.
    // Window::expand fills them in, both in the file's text and in the expected values.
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
        // The destination has three starting cases. Without a file, or with an empty [Sav] line,
        // it is the program's folder; with a file that lacks the line it stays empty. Width and
        // quality keep 200 and 50 wherever their line is missing.
        QTest::newRow("no file") << false << QByteArray() << "/" << "{cwd}" << "200" << "50" << "{prog}" << none;
        QTest::newRow("empty file") << true << QByteArray() << "/" << "{cwd}" << "200" << "50" << "" << none;
        QTest::newRow("five lines, empty destination")
            << true << QByteArray("[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]\r\n") << "{vol}"
            << "{vol}/photos" << "640" << "80" << "{prog}" << none;
        // A folder that is gone takes the drive back to "/" as well, although {vol} itself exists,
        // and does so without a message.
        QTest::newRow("missing folder: system drive, later lines still applied")
            << true << QByteArray("[Drv]{vol}\r\n[Fld]{vol}/gone\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]/out\r\n") << "/"
            << "/" << "640" << "80" << "/out" << none;
        // Differs from the next row in the folder: here the current folder stays, there the folder
        // list ends up on "/".
        QTest::newRow("unknown drive: message, later lines applied")
            << true << QByteArray("[Drv]/unlisted\r\n[Scp]640\r\n") << "/" << "{cwd}" << "640" << "50" << "" << notReady;
        QTest::newRow("drive not ready: one message, back on the system drive")
            << true << QByteArray("[Drv]/no-such-volume\r\n[Qlt]70\r\n") << "/" << "/" << "200" << "70" << ""
            << notReady;
        // [Fld] is the one tag spelled as expected, and there is no [Drv]. The folder therefore
        // moves to {vol} while the drive list stays on "/".
        QTest::newRow("lower-case tags passed over")
            << true << QByteArray("[scp]640\r\n[qlt]80\r\n[sav]/x\r\n[Fld]{vol}\r\n") << "/" << "{vol}" << "200" << "50"
            << "" << none;
        // An empty [Qlt] line empties the quality box; it does not bring back the 50 used when the
        // line is missing.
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
        // Written before the window opens, because the settings are read at start-up. A row
        // without a file leaves the path free, which is not the same as an empty file.
        if (present)
            writeFile(w.ini(), w.expand(QString::fromUtf8(ini)).toUtf8());
        w.open(false);
        QCOMPARE(w.get<DriveList>(QStringLiteral("Drive1"))->drive(), w.expand(drive));
        QCOMPARE(w.get<FolderList>(QStringLiteral("Dir1"))->path(), w.expand(folder));
        // The file list must have followed the folder list, including where the folder was
        // replaced by a fallback.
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
        // Starts from a file with a junk line and an unknown tag, and without [Scp] and [Sav], so
        // a close that merely patched the old lines would be caught.
        writeFile(w.ini(), w.expand(QStringLiteral("junk\r\n[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Qlt]80\r\n[Xyz]1\r\n")).toUtf8());
        MainWindow &form = w.open();
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(QStringLiteral("/out/写真"));
        w.get<QCheckBox>(QStringLiteral("Check4"))->click(); // empties the width
        w.get<QAction>(QStringLiteral("menuEnd"))->trigger();
        QVERIFY(!form.isVisible());
        // Compares the whole file: tag order, CRLF after each line, UTF-8 for the Japanese path,
        // and an [Scp] line that is kept although the width is empty.
        QCOMPARE(QString::fromUtf8(readFile(w.ini())),
                 w.expand(QStringLiteral("[Drv]{vol}\r\n[Fld]{vol}/photos\r\n[Scp]\r\n[Qlt]80\r\n[Sav]/out/写真\r\n")));
        QVERIFY(w.boxes.shown.isEmpty());
    }

    // An upgrade keeps the settings: the older app.ini is read while the settings folder holds
    // none, the close writes the settings folder's own, and that one is read from then on.
    void previousSettingsReadOnce()
    {
        Window w;
        // Has to be set before open, when the window looks for its settings.
        w.previousSettings = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("app.ini");
        const QByteArray previous("[Scp]640\r\n[Qlt]80\r\n[Sav]/old\r\n");
        writeFile(w.previousSettings, previous);
        w.open(false);
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text1"))->text(), QStringLiteral("640"));
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text3"))->text(), QStringLiteral("80"));
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(), QStringLiteral("/old"));
        w.get<QLineEdit>(QStringLiteral("Text3"))->setText(QStringLiteral("90"));
        w.form->close();
        // Checks the last three lines only, since drive and folder depend on where the test runs.
        // The 640 and /old came from the older file, the 90 from the edit.
        QVERIFY(readFile(w.ini()).contains("[Scp]640\r\n[Qlt]90\r\n[Sav]/old\r\n"));
        // The older file is read but not rewritten.
        QCOMPARE(readFile(w.previousSettings), previous);
        // Now both files exist. Reading the older one again would bring back 80 instead of 90.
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
        // Sets up the layout of an installed program: the program in bin, its data beside it in
        // share/thumbwright. The style sheet is put only there, so finding it in the destination
        // later shows that it came from the data folder.
        w.programSubfolder = QStringLiteral("bin");
        QVERIFY(QDir().mkpath(w.prog()));
        const QString data = QDir::toNativeSeparators(w.program.path()) + Sep + "share" + Sep + "thumbwright";
        QVERIFY(QDir().mkpath(data));
        writeFile(data + Sep + QStringLiteral("sample.css"), "body{}");
        const QString home = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("home");
        QVERIFY(QDir().mkpath(home + Sep + QStringLiteral("Pictures")));
        // Points the home folder into the test's work folder before the window opens, so the
        // proposed destination lies there and the real home is not used.
        const TestFiles::ScopedEnv homeEnv("HOME", home);
        // Keeps configuration files out of the home folder, whose listing at the end must show
        // nothing but Pictures.
        const TestFiles::ScopedEnv configEnv("XDG_CONFIG_HOME", w.work.path() + QStringLiteral("/config"));
        w.open();
#ifdef Q_OS_WIN
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(),
                 QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)) + Sep
                     + QStringLiteral("Thumbwright"));
        QSKIP("Windows takes the Pictures folder from the user's profile, not HOME: a run there would "
              "write into the user's own");
#endif
        const QString gallery = home + Sep + QStringLiteral("Pictures") + Sep + QStringLiteral("Thumbwright");
        QCOMPARE(w.get<QLineEdit>(QStringLiteral("Text2"))->text(), gallery);
        // Proposing the folder must not create it; that is left to the run.
        QVERIFY(!QFileInfo::exists(gallery));
        const QString photo = w.vol() + Sep + QStringLiteral("photos") + Sep + QStringLiteral("a.jpg");
        writePicture(photo, QSize(64, 48));
        w.drop({fileUrl(photo)});
        QTest::mouseClick(w.get(QStringLiteral("Command2")), Qt::LeftButton);
        w.waitForRun();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::RunComplete});
        // The run made the folders and the thumbnail. At the starting width of 200, the 64 x 48
        // photo keeps its 4:3 shape as 200 x 150, and a.jpg becomes sa.jpeg.
        QCOMPARE(SourceImage::open(gallery + Sep + "image" + Sep + "Thumbnail" + Sep + "sa.jpeg").size(), QSize(200, 150));
        QVERIFY(QFileInfo(gallery + Sep + QStringLiteral("sample.html")).isFile());
        QCOMPARE(readFile(gallery + Sep + QStringLiteral("sample.css")), QByteArray("body{}"));
        // Hidden entries are listed too, so a settings or cache folder left in the home would fail
        // this.
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Pictures")});
    }

    // The menu and shell commands hand the destination, unchanged, to the starter as one path;
    // once the destination is gone, each names what is missing and starts nothing.
    void shellCommandsFromTheWindow()
    {
        Window w;
        w.open();
        // The name holds spaces and a semicolon. A shell would split it into two commands, while a
        // starter given one path passes it on whole.
        const QString dest = QDir::toNativeSeparators(w.work.path()) + Sep + QStringLiteral("web dir; rm -rf x");
        const QString thumbnails = dest + Sep + "image" + Sep + "Thumbnail";
        const QString page = dest + Sep + "sample.html";
        QVERIFY(QDir().mkpath(thumbnails));
        writeFile(page, "<html>");
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(dest);
        // The order of the presses fixes the order of the expected entries: folder, browser,
        // editor.
        const auto allThree = [&] {
            w.get<QPushButton>(QStringLiteral("Command5"))->click();
            w.get<QAction>(QStringLiteral("menuIe"))->trigger();
            w.get<QAction>(QStringLiteral("menuSc"))->trigger();
        };
        allThree();
        // The browser takes the page's address, which names it with Qt's separators.
        QCOMPARE(w.starter.recorded,
                 (QStringList{QStringLiteral("folder|") + thumbnails,
                              QStringLiteral("browser|") + QDir::fromNativeSeparators(page),
                              QStringLiteral("editor|") + page}));
        // Both page commands announce themselves with OpeningPage, while opening the folder says
        // nothing when it succeeds.
        QCOMPARE(w.boxes.texts(), (QStringList{Texts::OpeningPage, Texts::OpeningPage}));
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionInformation);

        QVERIFY(QDir(dest).removeRecursively());
        // Empties both records, so what follows comes from the second round alone.
        w.starter.recorded.clear();
        w.boxes.shown.clear();
        allThree();
        QCOMPARE(w.starter.recorded, QStringList{});
        // Five messages from three commands: the folder button reports its missing folder, and
        // each page command first says OpeningPage and then names the missing page.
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
        // The trailing separator makes the two outcomes differ. OK writes the path as the dialog
        // gives it, without the separator, and cancel leaves it in the box.
        destinationEdit->setText(dest + Sep);
        QString modalName;
        // Set before the click, which does not return until the dialog is closed. The timer fires
        // in the dialog's own event loop and presses a button there.
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            modalName = dialog->objectName();
            dialog->findChild<QPushButton *>(ok ? QStringLiteral("Command1") : QStringLiteral("Command2"))->click();
        });
        w.get<QPushButton>(QStringLiteral("Command4"))->click();
        QCOMPARE(modalName, QStringLiteral("Form3"));
        // On cancel even the separator must still be there, which shows that the box was not
        // rewritten with an equivalent path.
        QCOMPARE(destinationEdit->text(), ok ? dest : dest + Sep);
    }

    void aboutBoxIsModal()
    {
        Window w;
        w.open();
        QString modalName;
        // Without this timer the trigger below would wait for a user. The name is read before the
        // click, while the box is surely still there.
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
        // The number column is the error number the message must quote, which tells the two causes
        // apart.
        QTest::addColumn<bool>("sizeLimit");
        QTest::addColumn<int>("number");
        QTest::newRow("folder in the way") << false << 75;
        QTest::newRow("write cut short") << true << 61;
    }
    void closeReportsUnwritableSettings()
    {
        QFETCH(bool, sizeLimit);
        QFETCH(int, number);
        if (sizeLimit)
            TW_SKIP_ON_WINDOWS_SIZE_LIMIT();
        Window w;
        // A folder takes the very name of the settings file in one case. In the other, a valid
        // older file is there to be preserved.
        if (!sizeLimit)
            QVERIFY(QDir().mkpath(w.ini()));
        else
            writeFile(w.ini(), "[Scp]640\r\n");
        const QByteArray before = readFile(w.ini());
        MainWindow &form = w.open();
        // Optional, so the limit can start after the window has opened and end before the checks.
        // The close is what runs under it.
        std::optional<TestFiles::FileSizeLimit> limit;
        if (sizeLimit) {
            // Less than the settings need: "[Scp]640" and its line end alone take 10 bytes.
            limit.emplace(8);
            QVERIFY(limit->isSet());
        }
        const bool closed = form.close();
        // Lifted before the first check, so that a failure is not reported under the limit.
        limit.reset();
        QVERIFY(closed);
        QCOMPARE(w.boxes.shown.size(), 1);
        QCOMPARE(w.boxes.shown[0].caption, Texts::CaptionError);
        const QString text = w.boxes.shown[0].text;
        QVERIFY2(text.startsWith(Texts::SettingsNotSaved + Texts::CRLF), qPrintable(text));
        QVERIFY2(text.contains(w.ini()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、%1です。").arg(number)), qPrintable(text));
        // A failed save must leave the former settings as they were, not a file of their first few
        // bytes.
        QCOMPARE(readFile(w.ini()), before);
    }

    void keepSizeBox()
    {
        Window w;
        w.open();
        auto *keepSizeCheck = w.get<QCheckBox>(QStringLiteral("Check4"));
        auto *widthEdit = w.get<QLineEdit>(QStringLiteral("Text1"));
        // The colours of an untouched line edit, taken from the application, serve as the
        // reference for both states.
        const QPalette standard = QApplication::palette(widthEdit);
        QTest::mouseClick(keepSizeCheck, Qt::LeftButton);
        QVERIFY(keepSizeCheck->isChecked());
        QCOMPARE(widthEdit->text(), QString());
        QVERIFY(!widthEdit->isEnabled());
        // The disabled box takes the button colour as its background, and the second click must
        // give it the normal one back.
        QCOMPARE(widthEdit->palette().color(QPalette::Base), standard.color(QPalette::Button));
        // Puts a width into the disabled box, so that the empty text after the second click shows
        // that switching back clears it too.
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
        // 100 is the upper end of the allowed range; the rows above take 0 and 101, the values
        // just outside it.
        QTest::newRow("good") << "Text3" << "100" << false << "";
        QTest::newRow("bad width is not checked on leaving") << "Text1" << "abc" << false << "";
    }
    // One message per leaving, the focus back in the box, and no second check set off by the
    // box taking the focus or by the focus coming back.
    void leavingQualityBox()
    {
        // Leaves a box by Tab and then counts messages. The check runs after the focus has moved,
        // which is why the focus can be back in the box before it, as in the backAtOnce row.
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(bool, backAtOnce);
        QFETCH(QString, message);
        Window w;
        MainWindow &form = w.open();
        // Like a real modal box: another window takes the focus while it is open.
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            // A real window is opened, activated and closed, so the edit box gets the focus
            // changes a message box would cause. A check hanging on those events would ask a
            // second time.
            QWidget modal;
            modal.setFocusPolicy(Qt::StrongFocus);
            modal.show();
            modal.activateWindow();
            (void)QTest::qWaitForWindowActive(&modal);
            modal.close();
            // Delivers the focus events while the message still counts as open.
            QCoreApplication::processEvents();
        };
        auto *edit = w.get<QLineEdit>(box);
        edit->setText(value);
        edit->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab);
        if (backAtOnce)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // Several rounds of events and activation give a delayed second check time to appear
        // before the messages are counted.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            form.activateWindow();
            (void)QTest::qWaitForWindowActive(&form);
        }
        QCOMPARE(w.boxes.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        // A refused value brings the focus back to the box. Without a message the focus must
        // really have moved on, so a box that holds on to it does not pass.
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
        // Cancels whatever dialog the click opened and notes its name. When none is up, the list
        // stays empty, which is the expected result of the first click.
        const auto cancelDialogs = [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                dialogs << modal->objectName();
                modal->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
            }
        };
        const auto click = [&] {
            // Queued before the click, because a dialog opened by the click would block until
            // something closes it.
            QTimer::singleShot(0, cancelDialogs);
            QTest::mouseClick(w.get(target), Qt::LeftButton, {}, QPoint(5, 5));
            // Runs the pending check of the quality box and the timer, so both are over before the
            // test looks at the results.
            QCoreApplication::processEvents();
        };
        qualityEdit->setText(QStringLiteral("0"));
        qualityEdit->setFocus(Qt::TabFocusReason);
        click();
        QCOMPARE(w.boxes.texts(), QStringList{Texts::QualityRange});
        QCOMPARE(w.focusName(), QStringLiteral("Text3"));
        QCOMPARE(dialogs, QStringList{});
        // Matters for the Check3 row: the refused click must not have toggled the box on its way.
        QVERIFY(!progressiveCheck->isChecked());

        qualityEdit->setText(QStringLiteral("50"));
        click();
        // Still the one message from the first click, as 50 passes the check.
        QCOMPARE(w.boxes.texts(), QStringList{Texts::QualityRange});
        QCOMPARE(w.focusName(), target);
        // The second click is carried out in full: Command4 opens its dialog, Check3 is ticked,
        // and the width box just takes the focus.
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
        // Reads the pixels actually on the screen and cuts out the list's area. Drawing the list
        // anew would hide a missing repaint.
        const auto onScreen = [&] {
            const QRect area(imageList->mapTo(&form, QPoint(0, 0)), imageList->size());
            return form.screen()->grabWindow(form.winId()).toImage().copy(area);
        };
        QImage behind;
        QImage drawnThen; // a run's box opens over a window whose controls are off
        w.boxes.onShow = [&](const RecordingBoxes::Shown &) {
            // Keeps the picture behind the first box. The list is also rendered afresh at the same
            // moment, in the same pixel format, for the case in which the screen cannot be
            // compared later.
            if (behind.isNull()) {
                behind = onScreen();
                drawnThen = imageList->grab().toImage().convertToFormat(behind.format());
            }
        };
        const QString dir = w.vol() + Sep + QStringLiteral("photos");
        // Both names end in .jpg. Only the row without a run adds b.gif between them, so its box
        // comes from the refused name, and the other row's box comes from the run.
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
        // Gives the window time to repaint fully, so the later grab shows the finished list.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
        QVERIFY(!behind.isNull());
        // After a drop the list looks the same once the box is gone, so the screen is the
        // reference. After a run the controls are on again and drawn differently, so the reference
        // is the rendering made while the box was open.
        QVERIFY(behind == (run ? drawnThen : onScreen()));
    }
};

TW_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
