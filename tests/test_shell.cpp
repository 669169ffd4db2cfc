// The shell commands: the paths they compose from the destination, what they hand to the
// program starter, how a start that fails is reported, the about box's pointer rule and
// the editor command taken from a desktop entry.
#include "core/ShellCommands.h"
#include "platform/DesktopProgramStarter.h"
#include "tests/Fakes.h"
#include "ui/AboutLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Opening = QStringLiteral("info|情報|") + Texts::OpeningPage;

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void commandsHandOverComposedPaths_data();
    void commandsHandOverComposedPaths();
    void failedStartIsReported_data();
    void failedStartIsReported();
    void pointerRule_data();
    void pointerRule();
    void editorFromDesktopEntry_data();
    void editorFromDesktopEntry();
    void localFileUrl_data();
    void localFileUrl();
};

void TestShell::commandsHandOverComposedPaths_data()
{
    QTest::addColumn<QString>("destination"); // {tmp}: a temporary folder
    QTest::addColumn<QString>("thumbnails");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("exists"); // the thumbnail folder and the page are there

    QTest::newRow("plain") << "{tmp}/web" << "{tmp}/web/image/Thumbnail" << "{tmp}/web/" << true;
    QTest::newRow("ends in separator") << "{tmp}/web/" << "{tmp}/web//image/Thumbnail" << "{tmp}/web//" << true;
    // Blanks and shell characters stay inside the one path handed over, untrimmed.
    QTest::newRow("blanks inside") << "{tmp}/my web/a b" << "{tmp}/my web/a b/image/Thumbnail" << "{tmp}/my web/a b/"
                                   << true;
    QTest::newRow("shell characters") << "{tmp}/w;$(rm -rf ~)`x`&" << "{tmp}/w;$(rm -rf ~)`x`&/image/Thumbnail"
                                      << "{tmp}/w;$(rm -rf ~)`x`&/" << true;
    // Nothing there: the same composed paths, named in the error instead of being started.
    QTest::newRow("no run made yet") << "{tmp}/web" << "{tmp}/web/image/Thumbnail" << "{tmp}/web/" << false;
    QTest::newRow("system root") << "/" << "//image/Thumbnail" << "//" << false;
    QTest::newRow("empty") << "" << "/image/Thumbnail" << "/" << false;
    QTest::newRow("leading and trailing blanks") << " {tmp}/web " << " {tmp}/web /image/Thumbnail" << " {tmp}/web /"
                                                 << false;
}

void TestShell::commandsHandOverComposedPaths()
{
    QFETCH(QString, destination);
    QFETCH(QString, thumbnails);
    QFETCH(QString, root);
    QFETCH(bool, exists);
    QTemporaryDir tmp;
    for (QString *text : {&destination, &thumbnails, &root})
        text->replace(QStringLiteral("{tmp}"), tmp.path());
    const QString page = root + QStringLiteral("sample.html");
    if (exists) {
        QVERIFY(QDir().mkpath(thumbnails));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Messages and starts land in one log, so their order is checked too.
    QStringList log;
    RecordingSink sink(log);
    RecordingStarter starter(log);
    ShellCommands shell(starter, sink);
    const QString error = QStringLiteral("error|エラー|");

    shell.openThumbnailFolder(destination);
    QCOMPARE(log, QStringList{exists ? QStringLiteral("folder|") + thumbnails
                                     : error + Texts::FolderNotFound + Texts::CRLF + thumbnails});

    // The page commands tell the user first, then set DestinationRoot and start.
    const QString pageStep = exists ? QString() : error + Texts::PageNotFound + Texts::CRLF + page;
    log.clear();
    QString destinationRoot = QStringLiteral("stale");
    shell.openPageInBrowser(destination, destinationRoot);
    QCOMPARE(log, (QStringList{Opening, exists ? QStringLiteral("browser|") + page : pageStep}));
    QCOMPARE(destinationRoot, root);

    log.clear();
    destinationRoot = QStringLiteral("stale");
    shell.openPageInEditor(destination, destinationRoot);
    QCOMPARE(log, (QStringList{Opening, exists ? QStringLiteral("editor|") + page : pageStep}));
    QCOMPARE(destinationRoot, root);
}

void TestShell::failedStartIsReported_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("expected"); // {web}: a destination with its page and thumbnails

    const QString error = QStringLiteral("error|エラー|");
    QTest::newRow("file manager") << 0
                                  << QStringList{QStringLiteral("folder|{web}/image/Thumbnail"),
                                                 error + Texts::FileManagerNotStarted + Texts::CRLF + "{web}/image/Thumbnail"};
    QTest::newRow("browser") << 1
                             << QStringList{Opening, QStringLiteral("browser|{web}/sample.html"),
                                            error + Texts::BrowserNotStarted + Texts::CRLF + "{web}/sample.html"};
    QTest::newRow("editor") << 2
                            << QStringList{Opening, QStringLiteral("editor|{web}/sample.html"),
                                           error + Texts::EditorNotStarted + Texts::CRLF + "{web}/sample.html"};
    QTest::newRow("web address") << 3
                                 << QStringList{QStringLiteral("browser|") + AboutLink::WebAddress,
                                                error + Texts::BrowserNotStarted + Texts::CRLF + AboutLink::WebAddress};
}

void TestShell::failedStartIsReported()
{
    QFETCH(int, command);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    const QString web = tmp.path() + QStringLiteral("/web");
    QVERIFY(QDir().mkpath(web + QStringLiteral("/image/Thumbnail")));
    QFile page(web + QStringLiteral("/sample.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    expected.replaceInStrings(QStringLiteral("{web}"), web);
    QStringList log;
    RecordingSink sink(log);
    RecordingStarter starter(log);
    starter.starts = false;
    ShellCommands shell(starter, sink);
    QString destinationRoot;

    switch (command) {
    case 0: shell.openThumbnailFolder(web); break;
    case 1: shell.openPageInBrowser(web, destinationRoot); break;
    case 2: shell.openPageInEditor(web, destinationRoot); break;
    default: shell.openWebAddress(AboutLink::WebAddress); break;
    }
    QCOMPARE(log, expected);
}

void TestShell::pointerRule_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("hand");

    // The link as laid out: left 1320, top 960, 2070 x 180 twips.
    QTest::newRow("inside") << 2000 << 1000 << true;
    QTest::newRow("left limit") << 1305 << 1000 << true;
    QTest::newRow("beyond left") << 1304 << 1000 << false;
    QTest::newRow("right limit") << 3390 << 1000 << true;
    QTest::newRow("beyond right") << 3391 << 1000 << false;
    QTest::newRow("top limit") << 2000 << 945 << true;
    QTest::newRow("beyond top") << 2000 << 944 << false;
    QTest::newRow("bottom limit") << 2000 << 1140 << true;
    QTest::newRow("beyond bottom") << 2000 << 1141 << false;
    QTest::newRow("top-left corner of the margin") << 1305 << 945 << true;
}

void TestShell::pointerRule()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, hand);
    QCOMPARE(AboutLink::showsHand(x, y, QRect(1320, 960, 2070, 180)), hand);
}

void TestShell::editorFromDesktopEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program"); // empty: the entry gives no command
    QTest::addColumn<QStringList>("arguments");

    const QString file = QStringLiteral("/tmp/my web/a;$(touch x)`y`/sample.html");
    QTest::newRow("field code") << "[Desktop Entry]\nName=Ed\nExec=gedit %U\n" << "gedit" << QStringList{file};
    QTest::newRow("quoted program with blanks")
        << "[Desktop Entry]\nExec=\"/opt/My Editor/edit\" --new-window %f\n"
        << "/opt/My Editor/edit" << QStringList{QStringLiteral("--new-window"), file};
    QTest::newRow("escapes and percent") << "[Desktop Entry]\nExec=ed \"a\\\\\"b\" 100%% %F\n"
                                         << "ed" << QStringList{QStringLiteral("a\"b"), QStringLiteral("100%"), file};
    QTest::newRow("no field code: file appended") << "[Desktop Entry]\nExec=mousepad\n" << "mousepad" << QStringList{file};
    QTest::newRow("only the main group counts")
        << "[Desktop Action new]\nExec=other %f\n[Desktop Entry]\nExec=kate -b %U\n"
        << "kate" << QStringList{QStringLiteral("-b"), file};
    QTest::newRow("terminal program") << "[Desktop Entry]\nExec=vim %F\nTerminal=true\n" << "" << QStringList{};
    QTest::newRow("no exec") << "[Desktop Entry]\nName=Broken\n" << "" << QStringList{};
    QTest::newRow("unterminated quote") << "[Desktop Entry]\nExec=\"ed %f\n" << "" << QStringList{};
}

void TestShell::editorFromDesktopEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QString file = QStringLiteral("/tmp/my web/a;$(touch x)`y`/sample.html");

    const auto command = DesktopProgramStarter::commandFromDesktopEntry(entry, file);
    if (program.isEmpty()) {
        QVERIFY(!command);
        return;
    }
    QVERIFY(command);
    QCOMPARE(command->program, program);
    QCOMPARE(command->arguments, arguments);
}

void TestShell::localFileUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

    QTest::newRow("plain") << "/web/sample.html" << "file:///web/sample.html";
    QTest::newRow("system root doubled") << "//sample.html" << "file:///sample.html";
    QTest::newRow("doubled inside") << "/web//image/Thumbnail" << "file:///web/image/Thumbnail";
    QTest::newRow("blanks and URL characters") << "/my web/a#b?c%d/sample.html"
                                               << "file:///my%20web/a%23b%3Fc%25d/sample.html";
    QTest::newRow("relative") << "web/sample.html"
                              << QUrl::fromLocalFile(QDir::currentPath() + "/web/sample.html").toString(QUrl::FullyEncoded);
}

void TestShell::localFileUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    const QUrl result = DesktopProgramStarter::localFileUrl(path);
    QCOMPARE(result.toString(QUrl::FullyEncoded), url);
    QVERIFY(result.host().isEmpty());
}

QTEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
