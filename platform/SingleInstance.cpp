#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <optional>

// The message a start hands over: each file as UTF-8 followed by a NUL (which no path holds),
// then one more NUL. The window answers with one byte once it has taken them.
namespace {

constexpr char Acknowledged = '\x06';
// The window may be busy starting up or painting; a start waits this long for its answer.
constexpr int AnswerMilliseconds = 10000;
// Between taking the lock and listening, the first start has no socket yet.
constexpr int ConnectAttempts = 20;
constexpr int ConnectPauseMilliseconds = 100;

QByteArray composeMessage(const QStringList &files)
{
    QByteArray message;
    for (const QString &file : files)
        message += file.toUtf8() + '\0';
    return message + '\0';
}

// The files of a complete message; none while the end mark is still to come.
std::optional<QStringList> parseMessage(const QByteArray &bytes)
{
    QStringList files;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', at);
        if (end < 0)
            return std::nullopt;
        if (end == at)
            return files;
        files << QString::fromUtf8(bytes.constData() + at, end - at);
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath), m_lock(socketPath + QStringLiteral(".lock"))
{
    // The lock is held for the program's whole life; a dead holder's lock is taken over.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::userSocketPath()
{
#ifdef Q_OS_WIN
    // A named pipe of this path's name (one per user), its lock file in the user's own
    // program data.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data + QStringLiteral("/thumbwright")))
        return QString();
    return data + QStringLiteral("/thumbwright/instance");
#endif
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        return QString();
    return runtime + QStringLiteral("/thumbwright.socket");
}

SingleInstance::Role SingleInstance::claim(const QStringList &files)
{
    if (m_socketPath.isEmpty())
        return Role::Alone;
    if (m_lock.tryLock(0)) {
        // What a start that was killed left there.
        QLocalServer::removeServer(m_socketPath);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_socketPath)) {
            delete m_server;
            m_server = nullptr;
            m_lock.unlock();
            return Role::Alone;
        }
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
        return Role::First;
    }
    if (m_lock.error() != QLockFile::LockFailedError)
        return Role::Alone;
    return handOver(files) ? Role::HandedOver : Role::Alone;
}

bool SingleInstance::handOver(const QStringList &files) const
{
    QLocalSocket socket;
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(AnswerMilliseconds))
            break;
        QThread::msleep(ConnectPauseMilliseconds);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    socket.write(composeMessage(files));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(AnswerMilliseconds))
            return false;
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(AnswerMilliseconds))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == Acknowledged;
}

void SingleInstance::takeHandOvers()
{
    m_taking = true;
    if (m_server)
        takeConnection();
}

void SingleInstance::takeConnection()
{
    if (!m_taking)
        return;
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // What came while the window was being built.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // What came so far, kept on the connection itself.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    if (received.size() > MaxMessageBytes + 1) {
        socket->abort();
        return;
    }
    const std::optional<QStringList> files = parseMessage(received);
    if (!files) {
        socket->setProperty("received", received);
        return;
    }
    socket->setProperty("received", QVariant());
    // Answered first: the window may show a message about the files, and the other start
    // must not wait for the user to close it.
    socket->putChar(Acknowledged);
    socket->flush();
    socket->disconnectFromServer();
    emit filesReceived(*files);
}

QStringList filesFromArguments(const QStringList &arguments)
{
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty())
            files << QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(arguments.at(i)).absoluteFilePath()));
    return files;
}
