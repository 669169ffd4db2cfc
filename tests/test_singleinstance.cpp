#include "platform/NativeNames.h"
#include "platform/SingleInstance.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

// One window per user: a later start hands its files to the window that is open and ends.
namespace {

using Role = SingleInstance::Role;

// A later start on a thread of its own: it waits for the answer, which this thread's event
// loop gives while it waits here.
Role laterStart(const QString &socketPath, const QStringList &files)
{
    std::atomic<Role> role{Role::Alone};
    std::atomic<bool> done{false};
    std::thread later([&] {
        SingleInstance instance(socketPath);
        role = instance.claim(files);
        done = true;
    });
    const QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    later.join();
    return role;
}

QStringList receivedFiles(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).at(0).toStringList();
}

// The first start, listening in a runtime folder of its own; what later starts hand over is
// recorded once it takes hand-overs.
struct FirstStart {
    QTemporaryDir runtime;
    QString socket = runtime.filePath(QStringLiteral("s"));
    SingleInstance instance{socket};
    Role role = instance.claim({});
    QSignalSpy received{&instance, &SingleInstance::filesReceived};
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Arguments by their bytes, as NativeNames::arguments takes them from argv.
    void filesFromArguments_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments"); // after the program's name
        QTest::addColumn<QList<QByteArray>>("files");     // {cwd} the working folder
        QTest::newRow("none") << QList<QByteArray>{} << QList<QByteArray>{};
        QTest::newRow("relative to the working folder")
            << QList<QByteArray>{"a.jpg", "sub/../写真 1.JPG"} << QList<QByteArray>{"{cwd}/a.jpg", "{cwd}/写真 1.JPG"};
        QTest::newRow("absolute kept, empty passed over")
            << QList<QByteArray>{"/photos/b.bmp", "", "/"} << QList<QByteArray>{"/photos/b.bmp", "/"};
        QTest::newRow("a name like an option is a file") << QList<QByteArray>{"-x.jpg"}
                                                         << QList<QByteArray>{"{cwd}/-x.jpg"};
        QTest::newRow("Shift_JIS and undecodable bytes kept")
            << QList<QByteArray>{"/p/" + TestFiles::ShiftJisPhoto + ".jpg", TestFiles::Undecodable}
            << QList<QByteArray>{"/p/" + TestFiles::ShiftJisPhoto + ".jpg", "{cwd}/" + TestFiles::Undecodable};
    }
    void filesFromArguments()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QList<QByteArray>, files);
        for (const QByteArray &argument : arguments)
            if (QString::fromUtf8(argument).toUtf8() != argument)
                TW_SKIP_ON_WINDOWS_RAW_NAMES();
#ifdef Q_OS_WIN
        // Windows gives the process's own arguments as UTF-16 text, never a caller's bytes.
        QStringList given;
        for (const QByteArray &argument : arguments)
            given << QString::fromUtf8(argument);
#else
        QByteArray program("thumbwright");
        std::vector<const char *> argv{program.constData()};
        for (const QByteArray &argument : arguments)
            argv.push_back(argument.constData());
        const QStringList given = NativeNames::arguments(int(argv.size()), argv.data());
#endif
        QStringList expected;
        for (QByteArray &file : files)
            expected << QDir::toNativeSeparators(
                NativeNames::fromNative(file.replace("{cwd}", QFile::encodeName(QDir::currentPath()))));
        QCOMPARE(::filesFromArguments(given), expected);
    }

    void laterStartHandsItsFilesOver_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{"/p/a.jpg", "/p/名前 with blank.jpg", "/p/line\nbreak.jpg"};
        QTest::newRow("none: the window only comes forward") << QStringList{};
    }
    void laterStartHandsItsFilesOver()
    {
        QFETCH(QStringList, files);
        FirstStart first;
        QCOMPARE(first.role, Role::First);
        first.instance.takeHandOvers();
        QCOMPARE(laterStart(first.socket, files), Role::HandedOver);
        QCOMPARE(first.received.count(), 1);
        QCOMPARE(receivedFiles(first.received, 0), files);
    }

    // The later start has its answer before the window handles its files: a window that shows
    // a box about them holds its handler until the box is closed, and the later start must not
    // wait for that, nor give up and open a second window.
    void laterStartIsAnsweredBeforeTheFilesAreHandled()
    {
        FirstStart first;
        first.instance.takeHandOvers();
        std::atomic<bool> answered{false};
        std::atomic<Role> role{Role::Alone};
        bool answeredWhileHandled = false;
        QObject::connect(&first.instance, &SingleInstance::filesReceived, &first.instance, [&] {
            const QDeadlineTimer deadline(5000);
            while (!answered && !deadline.hasExpired())
                QThread::msleep(5);
            answeredWhileHandled = answered;
        });
        std::thread later([&] {
            SingleInstance instance(first.socket);
            role = instance.claim({QStringLiteral("/p/a.jpg")});
            answered = true;
        });
        const auto joined = qScopeGuard([&] { later.join(); });
        QTRY_COMPARE_WITH_TIMEOUT(first.received.count(), 1, 60000);
        QVERIFY(answeredWhileHandled);
        QCOMPARE(role.load(), Role::HandedOver);
    }

    // What comes while the window is still being built waits for it; a window open for long is
    // no stale lock; once it is gone, the next start opens the window.
    void firstStartsLifetime()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socket = runtime.filePath(QStringLiteral("s"));
        auto first = std::make_unique<SingleInstance>(socket);
        QCOMPARE(first->claim({}), Role::First);
        QSignalSpy received(first.get(), &SingleInstance::filesReceived);
        std::atomic<Role> role{Role::Alone};
        std::thread early([&] {
            SingleInstance instance(socket);
            role = instance.claim({QStringLiteral("/early.jpg")});
        });
        const auto joined = qScopeGuard([&] { early.join(); });
        QTest::qWait(300);
        QCOMPARE(received.count(), 0);
        first->takeHandOvers();
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(role.load(), Role::HandedOver, 30000);
        QCOMPARE(receivedFiles(received, 0), QStringList{QStringLiteral("/early.jpg")});

        QFile lock(socket + QStringLiteral(".lock"));
#ifdef Q_OS_WIN
        QVERIFY(!lock.open(QIODevice::ReadWrite)); // held open by its window: nothing can age it
#else
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        lock.close();
#endif
        QCOMPARE(laterStart(socket, {QStringLiteral("/late.jpg")}), Role::HandedOver);
        QCOMPARE(received.count(), 2);

        first.reset();
        SingleInstance next(socket);
        QCOMPARE(next.claim({}), Role::First);
    }

    // A message that arrives a few bytes at a time, a name cut anywhere, is taken whole; one
    // of the largest size taken arrives whole too.
    void messageInPieces_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("piece"); // bytes written at a time
        QTest::newRow("three bytes at a time") << 40 << 3;
        QTest::newRow("near the limit, in 64 KiB pieces") << 120000 << 65536;
    }
    void messageInPieces()
    {
        QFETCH(int, names);
        QFETCH(int, piece);
        FirstStart first;
        QCOMPARE(first.role, Role::First);
        first.instance.takeHandOvers();
        QStringList files;
        QByteArray message;
        for (int i = 0; i < names; ++i) {
            files << QStringLiteral("/photos/写真 %1 ").arg(i, 6, 10, QLatin1Char('0')) + QString(40, u'x') + ".jpg";
            message += NativeNames::toNative(files.last()) + '\0';
        }
        message += '\0';
        QVERIFY(message.size() <= SingleInstance::MaxMessageBytes);
        QLocalSocket sender;
        sender.connectToServer(first.socket);
        QVERIFY(sender.waitForConnected(10000));
        for (qsizetype at = 0; at < message.size(); at += piece) {
            sender.write(message.mid(at, piece));
            sender.flush();
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(first.received.count(), 1, 60000);
        QCOMPARE(receivedFiles(first.received, 0), files);
    }

    // Whatever else reaches the socket is dropped, and the next start is still served.
    void strayMessagesDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no end mark, then hung up") << QByteArray("/a.jpg\0/b.jpg", 13);
        QTest::newRow("over the limit") << QByteArray(SingleInstance::MaxMessageBytes + 16, 'x');
    }
    void strayMessagesDropped()
    {
        QFETCH(QByteArray, bytes);
        FirstStart first;
        QCOMPARE(first.role, Role::First);
        first.instance.takeHandOvers();
        {
            QLocalSocket stray;
            QSignalSpy hungUp(&stray, &QLocalSocket::disconnected);
            stray.connectToServer(first.socket);
            QVERIFY(stray.waitForConnected(10000));
            stray.write(bytes);
            if (bytes.size() > SingleInstance::MaxMessageBytes)
                QVERIFY(hungUp.wait(30000)); // the window hangs up
            else
                stray.disconnectFromServer();
            QTest::qWait(100);
        }
        QCOMPARE(laterStart(first.socket, {QStringLiteral("/c.jpg")}), Role::HandedOver);
        QCOMPARE(first.received.count(), 1);
        QCOMPARE(receivedFiles(first.received, 0), QStringList{QStringLiteral("/c.jpg")});
    }

    // The program itself, a later start named files by their bytes (as a file manager's "Open
    // with" names them) relative to its working folder: the window gets each by its real bytes.
    void programHandsOverByTheBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::newRow("UTF-8") << QList<QByteArray>{QStringLiteral("写真.jpg").toUtf8()};
        QTest::newRow("Shift_JIS") << QList<QByteArray>{TestFiles::ShiftJisPhoto + ".jpg"};
        QTest::newRow("undecodable") << QList<QByteArray>{TestFiles::Undecodable + ".jpg"};
        QTest::newRow("a folder, and all at once")
            << QList<QByteArray>{TestFiles::ShiftJisPhoto, TestFiles::Undecodable + ".jpg", "a.jpg"};
    }
    void programHandsOverByTheBytes()
    {
        QFETCH(QList<QByteArray>, arguments);
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray root = QFile::encodeName(temp.path());
        const TestFiles::RawFolder work(root + "/work" + TestFiles::ShiftJisPhoto);
        TestFiles::writeCommandLineNames(work.path());
        const QString runtime = temp.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        SingleInstance first(runtime + QStringLiteral("/thumbwright.socket"));
        QCOMPARE(first.claim({}), Role::First);
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        first.takeHandOvers();
        std::atomic<int> exitCode{-2};
        std::thread later([&] {
            exitCode = TestFiles::spawnWithBytes(QStringLiteral(TW_PROGRAM), arguments, work.path(),
                                                 {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime),
                                                  "HOME=" + root, "XDG_CONFIG_HOME=" + root + "/config"})
                           .exitCode;
        });
        const auto joined = qScopeGuard([&] { later.join(); });
        QTRY_COMPARE_WITH_TIMEOUT(exitCode.load(), 0, 60000);
        QCOMPARE(received.count(), 1);
        QStringList expected;
        for (const QByteArray &argument : arguments)
            expected << NativeNames::fromNative(work.path() + "/" + argument);
        QCOMPARE(receivedFiles(received, 0), expected);
    }

    // The program itself: a start while its window is open answers for it; after that window
    // was killed, a start with files hands them over, relative ones made absolute, and ends.
    void theProgramItself()
    {
        TW_SKIP_ON_WINDOWS("the program's hand-over lock lies in the user's profile on Windows (not XDG_RUNTIME_DIR), "
                           "which a test cannot move into its own folder");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QDir root(temp.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("runtime"))
                && root.mkpath(QStringLiteral("home")) && root.mkpath(QStringLiteral("work/rel")));
        // A copy of the program, so its app.ini beside it is the test's own.
        const QString program = root.filePath(QStringLiteral("bin/thumbwright"));
        QVERIFY(QFile::copy(QStringLiteral(TW_PROGRAM), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
        environment.remove(QStringLiteral("THUMBWRIGHT_REPORT_LOCATIONS"));
        const QString socket = runtime + QStringLiteral("/thumbwright.socket");
        const auto start = [&](QProcess &process, const QStringList &arguments) {
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(root.filePath(QStringLiteral("work")));
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start(program, arguments);
            return process.waitForStarted();
        };

        QProcess window;
        QVERIFY(start(window, {}));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);
        QCOMPARE(laterStart(socket, {QStringLiteral("/x/a.jpg")}), Role::HandedOver);
        QCOMPARE(window.state(), QProcess::Running);
        // Killed outright: its lock and its socket stay behind.
        window.kill();
        QVERIFY(window.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(socket));

        SingleInstance first(socket);
        QCOMPARE(first.claim({}), Role::First);
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        first.takeHandOvers();
        QProcess later;
        QSignalSpy ended(&later, &QProcess::finished);
        QVERIFY(start(later, {QStringLiteral("rel/b.jpg"), QStringLiteral("/abs/c.jpg")}));
        QVERIFY(ended.wait(60000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(receivedFiles(received, 0),
                 (QStringList{QDir::toNativeSeparators(root.filePath(QStringLiteral("work/rel/b.jpg"))),
                              QStringLiteral("/abs/c.jpg")}));
    }
};

TW_TEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
