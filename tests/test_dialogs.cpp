// The two dialogs of the program: the about box and the destination folder dialog, each
// opened modally over a stand-in main window, with the starter and the message boxes faked.
#include "core/ShellCommands.h"
#include "tests/Fakes.h"
#include "tests/TestMain.h"
#include "tests/TextFit.h"
#include "ui/AboutBox.h"
#include "ui/AboutLink.h"
#include "ui/DestinationChoice.h"
#include "ui/DestinationDialog.h"
#include "ui/DriveList.h"
#include "ui/FolderList.h"
#include "ui/MessageBoxes.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `inspect` on the modal dialog once its own event loop runs. A dialog that `inspect`
// left open (also by a failed check) is cancelled, so a failure never hangs the test.
template<typename Dialog>
void whileModal(std::function<void(Dialog *)> inspect)
{
    QTimer::singleShot(0, [inspect] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            QFAIL("no modal dialog of the expected kind is open");
            return;
        }
        inspect(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

bool centredOn(const QWidget *dialog, const QWidget *parent)
{
    const QPoint offset = dialog->frameGeometry().center() - parent->frameGeometry().center();
    return offset.manhattanLength() <= 2;
}

// What every dialog of the program is: titled, modal, of a fixed size, centred on its parent.
void checkDialogFrame(const QWidget *dialog, const QString &title, QSize size, const QWidget *parent)
{
    QCOMPARE(dialog->windowTitle(), title);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->size(), size);
    QVERIFY(centredOn(dialog, parent));
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsFitInEveryDialog();
    void messageBoxTakesTheWindowsFont();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();

    void destinationDialogIsModalAndLaidOut();
    void destinationDialogStartsOnDestination_data();
    void destinationDialogStartsOnDestination();
    void onlyOkHandsBackTheClickedFolder_data();
    void onlyOkHandsBackTheClickedFolder();
    void driveNotReadyFallsBackToSystemDrive();

    void aboutBoxIsModalAndOkCloses();
    void aboutLinkOpensAddressAndBoxStaysOpen();
    void aboutPointerFollowsDistanceFromLink();
    void aboutLinkColourFollowsTheWindow_data();
    void aboutLinkColourFollowsTheWindow();

private:
    // A path below the test's folder, as the lists give it; "@" stands for that folder, "/"
    // for the system drive.
    QString at(const QString &relative) const
    {
        if (relative == u"/")
            return SystemRoot;
        return QDir::toNativeSeparators(QString(relative).replace(u'@', m_tmp->path()));
    }
    const QString SystemRoot = QDir::toNativeSeparators(QDir::rootPath());
    // Opens the dialog on destination, with the test's program folder, volumes and boxes.
    std::optional<QString> chooseDestination(const QString &destination, const QString &program = QString())
    {
        return DestinationDialog::chooseDestination(m_mainWindow.get(), m_shared, destination,
                                                    program.isEmpty() ? at("@/program") : program, m_volumes, m_boxes);
    }

    std::unique_ptr<QWidget> m_mainWindow;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_savedCwd;
    FakeVolumes m_volumes;
    RecordingBoxes m_boxes;
    // What the about box's link starts, and what it would report.
    RecordingSink m_sink;
    RecordingStarter m_starter;
    ShellCommands m_shell{m_starter, m_sink};
    DestinationChoice m_shared;
};

void TestDialogs::initTestCase()
{
    TextFit::checkLocaleIsTheOneAsked();
    loadQtTranslations(*QCoreApplication::instance());
}

void TestDialogs::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    for (const char *folder : {"vol/out/sub", "vol/out/sub2", "program", "elsewhere"})
        QVERIFY(QDir(m_tmp->path()).mkpath(QString::fromLatin1(folder)));
    QFile file(at("@/vol/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_volumes.listed = QStringList{SystemRoot, at("@/vol"), QStringLiteral("/media/no-medium")};
    m_volumes.notReady = QStringList{QStringLiteral("/media/no-medium")};
    m_boxes.shown.clear();
    m_sink.recorded.clear();
    m_starter.recorded.clear();
    // An earlier opening left a folder behind.
    m_shared = DestinationChoice{};
    m_shared.chosenFolder = QStringLiteral("/from/an/earlier/opening");
    m_savedCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(at("@/elsewhere")));

    m_mainWindow = std::make_unique<QWidget>();
    m_mainWindow->resize(664, 438);
    m_mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_mainWindow.get()));
}

void TestDialogs::cleanup()
{
    m_mainWindow.reset();
    QDir::setCurrent(m_savedCwd);
    m_tmp.reset();
}

void TestDialogs::destinationDialogIsModalAndLaidOut()
{
    bool inspected = false;
    whileModal<DestinationDialog>([&](DestinationDialog *dialog) {
        inspected = true;
        // 2850 x 2775 twips
        checkDialogFrame(dialog, QStringLiteral("保存先指定"), QSize(190, 185), m_mainWindow.get());
        QWidget *driveList = dialog->findChild<DriveList *>(QStringLiteral("Drive1"));
        QVERIFY(driveList);
        QCOMPARE(dialog->focusWidget(), driveList);
        QStringList tabOrder;
        for (QWidget *w = driveList; tabOrder.size() < 4; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                tabOrder << w->objectName();
        QCOMPARE(tabOrder, (QStringList{"Drive1", "Dir1", "Command1", "Command2"}));
    });
    const auto result = chooseDestination(at("@/vol/out"));
    QVERIFY(inspected);
    QVERIFY(!result); // closed by the helper, as by Cancel
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDialogs::destinationDialogStartsOnDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("startDrive");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("program"); // the fall-back

    QTest::newRow("existing folder on another drive") << "@/vol/out" << "@/vol" << "@/vol" << "@/vol/out" << "@/program";
    QTest::newRow("trailing separator") << "@/vol/out/" << "@/vol" << "@/vol" << "@/vol/out" << "@/program";
    // The lists already show it at load: OK still hands it back, not an earlier folder.
    QTest::newRow("already shown") << "@/elsewhere" << "/" << "/" << "@/elsewhere" << "@/program";
    QTest::newRow("missing folder") << "@/vol/missing" << "@/vol" << "/" << "@/program" << "@/program";
    QTest::newRow("empty") << "" << "" << "/" << "@/program" << "@/program";
    QTest::newRow("relative") << "vol/out" << "" << "/" << "@/program" << "@/program";
    QTest::newRow("a file") << "@/vol/file.txt" << "@/vol" << "/" << "@/program" << "@/program";
    // An installed program's own destination that no run has made yet: the folder it goes in.
    QTest::newRow("a fall-back not made yet")
        << "@/vol/out/Thumbwright" << "@/vol" << "@/vol" << "@/vol/out" << "@/vol/out/Thumbwright";
}

void TestDialogs::destinationDialogStartsOnDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, startDrive);
    QFETCH(QString, drive);
    QFETCH(QString, folder);
    QFETCH(QString, program);
    whileModal<DestinationDialog>([&](DestinationDialog *dialog) {
        QCOMPARE(dialog->findChild<DriveList *>(QStringLiteral("Drive1"))->drive(), at(drive));
        QCOMPARE(dialog->findChild<FolderList *>(QStringLiteral("Dir1"))->path(), at(folder));
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    const auto result = chooseDestination(at(destination), at(program));
    QCOMPARE(m_shared.destinationText, at(destination));
    QCOMPARE(m_shared.startDrive, at(startDrive));
    QCOMPARE(m_shared.startFolder, startDrive.isEmpty() ? QString() : at(destination));
    QCOMPARE(result, std::optional<QString>(at(folder)));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestDialogs::onlyOkHandsBackTheClickedFolder_data()
{
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<bool>("handedBack");

    QTest::newRow("OK") << "Command1" << true;
    QTest::newRow("Cancel") << "Command2" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("Escape") << "escape" << false;
}

void TestDialogs::onlyOkHandsBackTheClickedFolder()
{
    QFETCH(QString, closeBy);
    QFETCH(bool, handedBack);
    const QString sub = at("@/vol/out/sub");
    whileModal<DestinationDialog>([&](DestinationDialog *dialog) {
        auto *folderList = dialog->findChild<FolderList *>(QStringLiteral("Dir1"));
        const QList<QListWidgetItem *> entries = folderList->findItems(QStringLiteral("sub"), Qt::MatchExactly);
        QCOMPARE(entries.size(), 1);
        QTest::mouseClick(folderList->viewport(), Qt::LeftButton, {},
                          folderList->visualItemRect(entries.first()).center());
        QCOMPARE(folderList->path(), at("@/vol/out")); // selected, not opened
        QCOMPARE(m_shared.chosenFolder, sub);
        if (closeBy == QLatin1String("close"))
            dialog->close();
        else if (closeBy == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton *>(closeBy)->click();
        QVERIFY(!dialog->isVisible());
    });
    const auto result = chooseDestination(at("@/vol/out"));
    QCOMPARE(result, handedBack ? std::optional<QString>(sub) : std::nullopt);
}

void TestDialogs::driveNotReadyFallsBackToSystemDrive()
{
    whileModal<DestinationDialog>([&](DestinationDialog *dialog) {
        auto *driveList = dialog->findChild<DriveList *>(QStringLiteral("Drive1"));
        auto *folderList = dialog->findChild<FolderList *>(QStringLiteral("Dir1"));
        // As the user picks it from the list.
        driveList->setCurrentIndex(driveList->findData(QStringLiteral("/media/no-medium")));
        QCOMPARE(m_boxes.lines(), QStringList{QStringLiteral("error|エラー|") + Texts::DriveNotReady});
        QCOMPARE(driveList->drive(), SystemRoot);
        QCOMPARE(folderList->path(), SystemRoot);
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    const auto result = chooseDestination(at("@/vol/out"));
    QCOMPARE(result, std::optional<QString>(SystemRoot));
}

void TestDialogs::aboutBoxIsModalAndOkCloses()
{
    bool inspected = false;
    whileModal<AboutBox>([&](AboutBox *box) {
        inspected = true;
        // 4830 x 2820 twips
        checkDialogFrame(box, QStringLiteral("バージョン情報"), QSize(322, 188), m_mainWindow.get());
        auto *ok = box->findChild<QPushButton *>(QStringLiteral("Command1"));
        QVERIFY(ok);
        QCOMPARE(box->focusWidget(), ok);
        // The main window takes no input while the box is open.
        QVERIFY(QApplication::activeModalWidget() == box);
        // The box's version is the project's, and the project's is the one the box is made for.
        auto *version = box->findChild<QLabel *>(QStringLiteral("Label1_1"));
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("Version " THUMBWRIGHT_VERSION));
        QCOMPARE(version->text(), QStringLiteral("Version 1.0"));
        // The program's icon, drawn, not an empty square.
        auto *picture = box->findChild<QLabel *>(QStringLiteral("Picture1"));
        QVERIFY(picture);
        const QImage icon = picture->pixmap().toImage();
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(qAlpha(icon.pixel(16, 16)) == 255);
        ok->click();
    });
    AboutBox::showAbout(m_mainWindow.get(), m_shell);
    QVERIFY(inspected);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDialogs::aboutLinkOpensAddressAndBoxStaysOpen()
{
    whileModal<AboutBox>([&](AboutBox *box) {
        auto *link = box->findChild<QLabel *>(QStringLiteral("lblLink1"));
        QVERIFY(link);
        QCOMPARE(link->text(), AboutLink::WebAddress);
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(m_starter.recorded,
                 QStringList{QStringLiteral("browser|") + QUrl(AboutLink::WebAddress).toString()});
        QVERIFY(box->isVisible());
        QVERIFY(m_sink.recorded.isEmpty());
    });
    AboutBox::showAbout(m_mainWindow.get(), m_shell);
}

void TestDialogs::aboutPointerFollowsDistanceFromLink()
{
    whileModal<AboutBox>([&](AboutBox *box) {
        auto *link = box->findChild<QLabel *>(QStringLiteral("lblLink1"));
        QVERIFY(link);
        const QRect at = link->geometry();
        const int midY = at.center().y();
        const auto pointerAt = [box](QPoint pos) {
            // Through the window, so delivery to the box follows the real rules.
            QTest::mouseMove(box->windowHandle(), pos);
            return box->cursor().shape();
        };
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        // One pixel (15 twips) to the left or above still shows the hand; one past the
        // right or bottom edge is the limit, and a pixel further drops it.
        QCOMPARE(pointerAt({at.left() - 1, midY}), Qt::PointingHandCursor);
        QCOMPARE(pointerAt({at.left() - 2, midY}), Qt::ArrowCursor);
        QCOMPARE(pointerAt({at.left() + 1, at.top() - 1}), Qt::PointingHandCursor);
        QCOMPARE(pointerAt({at.left() + 1, at.top() - 2}), Qt::ArrowCursor);
        QCOMPARE(pointerAt({at.right() + 1, midY}), Qt::PointingHandCursor);
        QCOMPARE(pointerAt({at.right() + 2, midY}), Qt::ArrowCursor);
        QCOMPARE(pointerAt({at.left() + 1, at.bottom() + 2}), Qt::ArrowCursor);
        // The frame, the picture and the button keep their own pointers, whatever the box shows.
        pointerAt({at.left() - 1, midY});
        for (const char *name : {"Frame1", "Picture1", "Command1"}) {
            auto *control = box->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(control, name);
            QVERIFY2(control->testAttribute(Qt::WA_SetCursor), name);
            QCOMPARE(control->cursor().shape(), Qt::ArrowCursor);
        }
    });
    AboutBox::showAbout(m_mainWindow.get(), m_shell);
}

// Pure blue on a light window; on a dark one the theme's link colour, also when the theme
// changes while the box is open.
void TestDialogs::aboutLinkColourFollowsTheWindow_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("themeLink");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("light") << QColor(239, 239, 239) << QColor(0, 120, 215) << QColor(0, 0, 255);
    QTest::newRow("white") << QColor(255, 255, 255) << QColor(0, 120, 215) << QColor(0, 0, 255);
    QTest::newRow("dark grey") << QColor(53, 53, 53) << QColor(42, 130, 218) << QColor(42, 130, 218);
    QTest::newRow("black") << QColor(0, 0, 0) << QColor(120, 170, 255) << QColor(120, 170, 255);
}

void TestDialogs::aboutLinkColourFollowsTheWindow()
{
    QFETCH(QColor, window);
    QFETCH(QColor, themeLink);
    QFETCH(QColor, shown);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    const auto themed = [&](QColor windowColour, QColor linkColour) {
        QPalette palette = before;
        palette.setColor(QPalette::Window, windowColour);
        palette.setColor(QPalette::Link, linkColour);
        return palette;
    };
    // The box opens on the other kind of window, then the theme changes while it is open.
    const bool dark = window.lightnessF() < 0.5;
    QApplication::setPalette(themed(dark ? QColor(255, 255, 255) : QColor(0, 0, 0), QColor(200, 0, 200)));
    bool inspected = false;
    whileModal<AboutBox>([&](AboutBox *box) {
        auto *link = box->findChild<QLabel *>(QStringLiteral("lblLink1"));
        QVERIFY(link);
        QCOMPARE(link->palette().color(QPalette::WindowText), dark ? QColor(0, 0, 255) : QColor(200, 0, 200));
        // What a change of theme tells the box (the application's palette reaches open windows
        // only once its event loop runs, which a test's does not).
        box->setPalette(themed(window, themeLink));
        QCOMPARE(link->palette().color(QPalette::WindowText), shown);
        inspected = true;
    });
    AboutBox::showAbout(m_mainWindow.get(), m_shell);
    QVERIFY(inspected);
}

// The about box's lines and the destination dialog's buttons whole, in the face they name.
void TestDialogs::textsFitInEveryDialog()
{
    int inspected = 0;
    const auto check = [&](QDialog *dialog) {
        TextFit::checkFaceFound(dialog->font());
        TextFit::checkTextsFit(dialog);
        ++inspected;
    };
    whileModal<AboutBox>(check);
    AboutBox::showAbout(m_mainWindow.get(), m_shell);
    whileModal<DestinationDialog>(check);
    chooseDestination(at("@/vol/out"));
    QCOMPARE(inspected, 2);
}

// A message box draws with the windows' face, whatever the style's message font is, and
// sizes itself to its text in it.
void TestDialogs::messageBoxTakesTheWindowsFont()
{
    ModalMessageBoxes boxes;
    bool inspected = false;
    whileModal<QMessageBox>([&](QMessageBox *box) {
        QCOMPARE(QFontInfo(box->font()).family(), QFontInfo(uiFont()).family());
        QCOMPARE(box->font().pixelSize(), uiFont().pixelSize());
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                QCOMPARE(QFontInfo(label->font()).family(), QFontInfo(uiFont()).family());
        TextFit::checkTextsFit(box);
        // Enter presses its one button.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!box->isVisible());
        inspected = true;
    });
    boxes.show(m_mainWindow.get(), MessageIcon::Error, Texts::CaptionError,
               QStringLiteral("※大きいほど高画質かつ低圧縮率") + Texts::CRLF + QStringLiteral("（存在しない場合は作成します）"));
    QVERIFY(inspected);
}

// Enter and Return press the focused button; on a list the dialog's default button keeps
// its role (none is set, so the dialog stays open).
void TestDialogs::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("handedBack");
    QTest::newRow("Return on OK") << "Command1" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter on OK") << "Command1" << int(Qt::Key_Enter) << true;
    QTest::newRow("Return on Cancel") << "Command2" << int(Qt::Key_Return) << false;
    QTest::newRow("Enter on Cancel") << "Command2" << int(Qt::Key_Enter) << false;
}

void TestDialogs::enterPressesTheFocusedButton()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(bool, handedBack);
    bool closed = false;
    whileModal<DestinationDialog>([&](DestinationDialog *dialog) {
        auto *button = dialog->findChild<QPushButton *>(focused);
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key(key));
        closed = !dialog->isVisible();
    });
    const auto result = chooseDestination(at("@/vol/out"));
    QVERIFY(closed);
    QCOMPARE(result, handedBack ? std::optional<QString>(at("@/vol/out")) : std::nullopt);
}

TW_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
