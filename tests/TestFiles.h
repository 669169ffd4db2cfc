#pragma once

#include "core/jpeg/JpegWriter.h"

#include <QFile>
#include <QImage>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Names as an archive from a Japanese Windows system holds them: "写真" in Shift_JIS, and bytes
// that are neither UTF-8 nor Shift_JIS.
inline const QByteArray ShiftJisPhoto("\x8e\xca\x90\x5e");
inline const QByteArray Undecodable("bad\x81\x20");

// A smooth picture whose corners all differ, so scaling and cropping faults show.
inline QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    return image;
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
