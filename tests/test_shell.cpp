// The shell commands: the paths they compose from the destination, what they hand to the
// program starter, how a start that fails is reported, the about box's pointer rule and
// how the desktop's default editor is started.
#include "core/FileOps.h"
#include "core/ShellCommands.h"
#include "platform/NativeNames.h"
#include "platform/DesktopProgramStarter.h"
#include "tests/Fakes.h"
#include "tests/TestFiles.h"
#include "ui/AboutLink.h"
#include "tests/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace {

// The log entry both page commands make before anything else, so it comes first in their expected
// logs.
const QString Opening = QStringLiteral("info|情報|") + Texts::OpeningPage;

// A failed check here records the failure but leaves only this helper, so the calling test carries
// on. The file is closed on return, which completes its contents before another process reads or
// runs it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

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
    void defaultEditorGetsTheFileAsOneArgument();
    void fallbackEditorGetsTheFileByItsBytes();
    void localFileUrl_data();
    void localFileUrl();
};

namespace {

// The rows spell the separators the program adds after the typed destination as "/": Windows
// adds its own.
QString composed(QString path, qsizetype typedLength)
{
    for (qsizetype i = typedLength; i < path.size(); ++i)
        if (path[i] == QLatin1Char('/'))
            path[i] = QDir::separator();
    return path;
}

} // namespace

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
#ifndef Q_OS_WIN
    // In a folder from an old archive, its name Shift_JIS bytes: found, and handed over, by them.
    QTest::newRow("a folder named in Shift_JIS") << "{tmp}/{sjis}/web" << "{tmp}/{sjis}/web/image/Thumbnail"
                                                 << "{tmp}/{sjis}/web/" << true;
#endif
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
        text->replace(QStringLiteral("{tmp}"), tmp.path()).replace(QStringLiteral("{sjis}"),
                                                                    NativeNames::fromNative(TestFiles::ShiftJisPhoto));
    thumbnails = composed(thumbnails, destination.size());
    root = composed(root, destination.size());
    const QString page = root + QStringLiteral("sample.html");
    if (exists) {
        // By the paths' real bytes.
        QVERIFY(std::filesystem::create_directories(FileOps::toFsPath(thumbnails)));
        QVERIFY(std::ofstream(FileOps::toFsPath(page)).good());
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
    // A file URL's path has "/" alone.
    QCOMPARE(log, (QStringList{Opening, exists ? QStringLiteral("browser|") + QDir::fromNativeSeparators(page) : pageStep}));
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
    // Unlike a missing path, a failed start leaves two traces: the attempt, then the error naming
    // the same path.
    QTest::newRow("file manager") << 0
                                  << QStringList{QStringLiteral("folder|{web}/image/Thumbnail"),
                                                 error + Texts::FileManagerNotStarted + Texts::CRLF + "{web}/image/Thumbnail"};
    QTest::newRow("browser") << 1
                             << QStringList{Opening, QStringLiteral("browser|{web}/sample.html"),
                                            error + Texts::BrowserNotStarted + Texts::CRLF + "{web}/sample.html"};
    QTest::newRow("editor") << 2
                            << QStringList{Opening, QStringLiteral("editor|{web}/sample.html"),
                                           error + Texts::EditorNotStarted + Texts::CRLF + "{web}/sample.html"};
    // A web address has no opening message and no file to look for, so the attempt is the first
    // entry.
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
    for (QString &entry : expected) {
        const qsizetype typed = entry.indexOf(QStringLiteral("{web}"));
        if (typed >= 0 && !entry.startsWith(QStringLiteral("browser|")))
            entry = composed(entry.replace(QStringLiteral("{web}"), web), typed + web.size());
        entry.replace(QStringLiteral("{web}"), web);
    }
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
    // The margin is 15 twips on the left and top only: 1320 - 15 = 1305 and 960 - 15 = 945. Right
    // and bottom end at 1320 + 2070 = 3390 and 960 + 180 = 1140. All four limits count as inside.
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
    // QRect::right() is left + width - 1, here 3389, and bottom() is 1139, so a rule built on them
    // or on contains() would miss the limits 3390 and 1140.
    QCOMPARE(AboutLink::showsHand(x, y, QRect(1320, 960, 2070, 180)), hand);
}

// The desktop's default application for plain text, here a script that notes its arguments,
// gets the page as one argument, absolute, whatever characters its path holds.
void TestShell::defaultEditorGetsTheFileAsOneArgument()
{
    TW_SKIP_ON_WINDOWS("Windows's editor is Notepad, not the desktop's default application that GIO finds");
    QTemporaryDir home;
    const QString root = home.path();
    const QString noted = root + QStringLiteral("/noted.txt");
    const QString editor = root + QStringLiteral("/editor.sh");
    writeText(editor, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" + noted.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/data/applications")));
    writeText(root + QStringLiteral("/data/applications/tw-test-editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor.toUtf8()
                  + " %f\nMimeType=text/plain;\n");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/config")));
    writeText(root + QStringLiteral("/config/mimeapps.list"), "[Default Applications]\ntext/plain=tw-test-editor.desktop\n");
    // Read by GIO on its first use, which is this.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    // Nothing the system has installed: the suite's later cases find no default.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/config")));

    const QString page = root + QStringLiteral("/my web/a;$(touch x)`y` -n/sample.html");
    QVERIFY(QDir().mkpath(QFileInfo(page).path()));
    writeText(page, "<html></html>");
    DesktopProgramStarter starter;
    QVERIFY(starter.openInTextEditor(page));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(noted), 20000);
    QFile result(noted);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("1\n") + page + QStringLiteral("\n"));
}

// With no default application for plain text, the first common editor installed gets the
// page by its real bytes, absolute, in a folder named in Shift_JIS too (here the current one,
// the page named from it).
void TestShell::fallbackEditorGetsTheFileByItsBytes()
{
    TW_SKIP_ON_WINDOWS_RAW_NAMES();
    QTemporaryDir home;
    const QByteArray root = QFile::encodeName(home.path());
    // Read by GIO only on its first use: after the case above its folder is gone, and with it
    // the default editor.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        qputenv(name, root + "/none");
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/bin")));
    const QByteArray noted = root + "/noted.txt";
    const QString editor = home.path() + QStringLiteral("/bin/gnome-text-editor");
    writeText(editor, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" '" + noted + "'\n");
    QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root + "/bin:" + path);
    const TestFiles::RawFolder raw(root + "/" + TestFiles::ShiftJisPhoto);
    const QByteArray page = raw.path() + "/sample.html";
    TestFiles::writeRawFile(page, "<html></html>");
    const QString before = QDir::currentPath();
    std::filesystem::current_path(std::filesystem::path(raw.path().toStdString()));
    const bool started = DesktopProgramStarter().openInTextEditor(QStringLiteral("sample.html"));
    QVERIFY(QDir::setCurrent(before));
    qputenv("PATH", path);
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QFile::decodeName(noted)), 20000);
    QCOMPARE(TestFiles::readRawFile(noted), "1\n" + page + "\n");
}

void TestShell::localFileUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

#ifdef Q_OS_WIN
    QTest::newRow("plain") << "C:\\web\\sample.html" << "file:///C:/web/sample.html";
    QTest::newRow("system root doubled") << "C:\\\\sample.html" << "file:///C:/sample.html";
    QTest::newRow("doubled inside") << "C:\\web/\\image\\Thumbnail" << "file:///C:/web/image/Thumbnail";
    QTest::newRow("a share") << "\\\\server\\web\\sample.html" << "file://server/web/sample.html";
    QTest::newRow("blanks and URL characters") << "C:\\my web\\a#b%d\\sample.html"
                                               << "file:///C:/my%20web/a%23b%25d/sample.html";
#else
    QTest::newRow("plain") << "/web/sample.html" << "file:///web/sample.html";
    QTest::newRow("system root doubled") << "//sample.html" << "file:///sample.html";
    QTest::newRow("doubled inside") << "/web//image/Thumbnail" << "file:///web/image/Thumbnail";
    QTest::newRow("blanks and URL characters") << "/my web/a#b?c%d/sample.html"
                                               << "file:///my%20web/a%23b%3Fc%25d/sample.html";
    QTest::newRow("Shift_JIS bytes") << NativeNames::fromNative("/web/" + TestFiles::ShiftJisPhoto + "/sample.html")
                                     << "file:///web/%8E%CA%90%5E/sample.html";
#endif
    QTest::newRow("relative") << "web/sample.html"
                              << QUrl::fromLocalFile(QDir::currentPath() + "/web/sample.html").toString(QUrl::FullyEncoded);
}

void TestShell::localFileUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    const QUrl result = DesktopProgramStarter::localFileUrl(path);
    QCOMPARE(result.toString(QUrl::FullyEncoded), url);
    QCOMPARE(result.host().isEmpty(), !QByteArrayView(QTest::currentDataTag()).contains("share"));
}

TW_TEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
