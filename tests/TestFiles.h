#pragma once

#include "core/jpeg/JpegWriter.h"

#include <QFile>
#include <QImage>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The cases that only Linux has skip on Windows (their test functions start so), saying why.
#ifdef Q_OS_WIN
#define TW_SKIP_ON_WINDOWS(why) QSKIP(why)
#else
#define TW_SKIP_ON_WINDOWS(why) \
    do {                        \
    } while (false)
#endif
// Names on Windows are UTF-16 text: none holds bytes that are not text (an old archive's on Linux).
#define TW_SKIP_ON_WINDOWS_RAW_NAMES() TW_SKIP_ON_WINDOWS("Windows names are UTF-16 text: no name holds raw bytes")
// A full disk is made by a file size limit of the process, which Windows does not have.
#define TW_SKIP_ON_WINDOWS_SIZE_LIMIT() TW_SKIP_ON_WINDOWS("Windows has no file size limit of a process to make a full disk with")

// Small file fixtures shared by the suites that work on real files.
namespace TestFiles {

// What a run keeps of a page outside the destination goes into the suite's own folder (and
// so does that of the programs a suite starts), never into the user's.
inline const struct StateHomeInTemp {
    QTemporaryDir dir;
    StateHomeInTemp() { qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path())); }
} stateHomeInTemp;

// While it lives, no file of this process may grow past `bytes`, as on a full disk: writes past
// it fail (EFBIG) instead of raising the signal that would end the test.
#ifdef Q_OS_UNIX
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        rlimit small = m_previous;
        small.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_previous{};
    bool m_set = false;
};
#else
using rlim_t = qint64;
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t) {}
    bool isSet() const { return false; }
};
#endif

// Sets an environment variable for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value)
        : m_name(name), m_previous(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file or folder by the real bytes of its path, which need not be text (a name from an old
// archive). Failures fail the test.
#ifdef Q_OS_UNIX
inline void writeRawFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    QVERIFY(written);
}

inline QByteArray readRawFile(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? f.readAll() : QByteArray();
}

// A folder by its real bytes, removed with all it holds when it goes (QTemporaryDir cannot
// remove a name that is not text).
inline bool makeRawFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

class RawFolder {
public:
    explicit RawFolder(QByteArray path) : m_path(std::move(path))
    {
        if (::mkdir(m_path.constData(), 0755) != 0)
            qFatal("cannot make %s", m_path.constData());
    }
    ~RawFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_path.toStdString()), ignored);
    }
    RawFolder(const RawFolder &) = delete;
    RawFolder &operator=(const RawFolder &) = delete;
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_path;
};
#else
// Windows takes names as text only; the tests of raw names skip there (these only compile).
inline void writeRawFile(const QByteArray &path, const QByteArray &bytes)
{
    writeFile(QString::fromLocal8Bit(path), bytes);
}

inline QByteArray readRawFile(const QByteArray &path)
{
    return readFile(QString::fromLocal8Bit(path));
}

inline bool makeRawFolder(const QByteArray &path)
{
    return QDir().mkdir(QString::fromLocal8Bit(path));
}

class RawFolder {
public:
    explicit RawFolder(QByteArray path) : m_path(std::move(path)) { QDir().mkpath(QString::fromLocal8Bit(m_path)); }
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_path;
};
#endif

// Names as an archive from a Japanese Windows system holds them: "写真" in Shift_JIS, and bytes
// that are neither UTF-8 nor Shift_JIS.
inline const QByteArray ShiftJisPhoto("\x8e\xca\x90\x5e");
inline const QByteArray Undecodable("bad\x81\x20");

// A program started with arguments given by their bytes, as a file manager or a shell passes
// them (QProcess would pass them as text), in folder, with extra environment entries;
// standard output and error are caught together.
struct Spawned {
    int exitCode = -1; // -1 when it did not start or did not end normally
    QByteArray output;
};
#ifdef Q_OS_UNIX
inline Spawned spawnWithBytes(const QString &program, const QList<QByteArray> &arguments, const QByteArray &folder,
                              const QList<QByteArray> &environment = {})
{
    Spawned result;
    const QByteArray path = QFile::encodeName(program);
    std::vector<char *> argv{const_cast<char *>(path.constData())};
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    // The extra entries first: the first of two with one name is the one read.
    std::vector<char *> envp;
    for (const QByteArray &entry : environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    for (char **entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            result.output.append(buffer, qsizetype(got));
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    ::close(out[0]);
    return result;
}

// Whether something is at a path given by its real bytes.
inline bool existsRaw(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0;
}
#else
// Windows passes arguments as UTF-16 text (see TW_SKIP_ON_WINDOWS_RAW_NAMES); these only compile.
inline Spawned spawnWithBytes(const QString &, const QList<QByteArray> &, const QByteArray &,
                              const QList<QByteArray> & = {})
{
    return {};
}

inline bool existsRaw(const QByteArray &path)
{
    return QFileInfo::exists(QString::fromLocal8Bit(path));
}
#endif

// A smooth picture whose corners all differ, so scaling and cropping faults show.
inline QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    return image;
}

// What the command-line suites name, in folder: a photo under a UTF-8 name, one under
// Shift_JIS bytes, one under bytes that decode as neither, and a folder under Shift_JIS bytes
// holding a.jpg.
inline void writeCommandLineNames(const QByteArray &folder)
{
    const QByteArray jpeg = encodeJpeg(gradient(QSize(160, 100)), 160, 100, 80, false);
    writeRawFile(folder + "/\xe5\x86\x99\xe7\x9c\x9f.jpg", jpeg);
    writeRawFile(folder + "/" + ShiftJisPhoto + ".jpg", jpeg);
    writeRawFile(folder + "/" + Undecodable + ".jpg", jpeg);
    QVERIFY(makeRawFolder(folder + "/" + ShiftJisPhoto));
    writeRawFile(folder + "/" + ShiftJisPhoto + "/a.jpg", jpeg);
}

// A real picture file: ".bmp" names as BMP, everything else as JPEG.
inline void writePicture(const QString &path, QSize size)
{
    const QImage image = gradient(size);
    if (path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        QVERIFY(image.save(path, "BMP"));
    else
        writeFile(path, encodeJpeg(image, size.width(), size.height(), 90, false));
}

// The same JPEG claiming another frame size in its header (a bomb, when the size is huge).
inline QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    for (int o = 2; o + 9 < jpeg.size() && uchar(jpeg[o]) == 0xFF;
         o += 2 + (uchar(jpeg[o + 2]) << 8 | uchar(jpeg[o + 3]))) {
        const int code = uchar(jpeg[o + 1]);
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            jpeg[o + 5] = char(height >> 8);
            jpeg[o + 6] = char(height);
            jpeg[o + 7] = char(width >> 8);
            jpeg[o + 8] = char(width);
            break;
        }
    }
    return jpeg;
}

} // namespace TestFiles
