#pragma once

#include <QString>
#include <exception>
#include <string>

// The numbers of every failure the program raises, in one place.
enum FailureNumber : int {
    OutOfMemory = 7,
    InternalError = 51,
    NameTooLong = 52,    // a file name or path longer than the file system allows
    FileNotFound = 53,
    DeviceIoError = 57,
    DiskFull = 61,
    SourceChanged = 62,  // a file changed (size or time) while it was read
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    FolderInTheWay = 75, // a folder stands where a file is to be written
    PathNotFound = 76,
    InvalidPropertyValue = 380,
    InvalidPicture = 481,
};

// A failure carries a number, a description and a source (the component that raised it).
class Failure : public std::exception {
public:
    Failure(int number, QString description, QString source = defaultSource());

    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    const QString &source() const { return m_source; }
    // The file the failure concerns, when it concerns one; the description names it too.
    const QString &file() const { return m_file; }
    Failure &concerning(QString path) &
    {
        m_file = std::move(path);
        return *this;
    }
    // The same on a failure just made, to be thrown as it is.
    Failure concerning(QString path) &&
    {
        m_file = std::move(path);
        return std::move(*this);
    }
    const char *what() const noexcept override { return m_what.c_str(); }

    static QString defaultSource() { return QStringLiteral("Thumbwright"); }

    // The standard description of a number, e.g. 53 -> "ファイルが見つかりません。".
    static QString standardDescription(int number);
    // A failure with the standard description, the file it concerns appended.
    static Failure forFile(int number, const QString &path, QString source = defaultSource());
    // Maps an errno value of a failed file operation onto our numbers.
    static Failure fromErrno(int err, const QString &path, QString source = defaultSource());

private:
    int m_number;
    QString m_description;
    QString m_source;
    QString m_file;
    std::string m_what;
};
