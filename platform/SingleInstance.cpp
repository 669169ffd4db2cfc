#include "platform/SingleInstance.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

// The window answers a hand-over with one byte once it has taken the files.
namespace {

constexpr char Acknowledged = '\x06';
// The window may be busy starting up or painting; a start waits this long for its answer.
constexpr int AnswerMilliseconds = 10000;
// Between taking the lock and listening, the first start has no socket yet.
constexpr int ConnectAttempts = 20;
constexpr int ConnectPauseMilliseconds = 100;

} // namespace

QByteArray composeHandOverMessage(const QStringList &files)
{
    QByteArray message;
    for (const QString &file : files)
        message += NativeNames::toNative(file) + '\0';
    return message + '\0';
}

bool HandOverReader::take(QByteArrayView chunk)
{
    if (m_complete)
        return true;
    // Only the new bytes are searched, also within a long name that comes in many pieces.
    qsizetype from = m_bytes.size();
    m_bytes += chunk;
    for (;;) {
        const qsizetype end = m_bytes.indexOf('\0', std::max(from, m_parsed));
        if (end < 0)
            return false;
        from = end + 1;
        if (end == m_parsed) {
            m_complete = true;
            return true;
        }
        m_files << NativeNames::fromNative(m_bytes.mid(m_parsed, end - m_parsed));
        m_parsed = end + 1;
    }
}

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
    socket.write(composeHandOverMessage(files));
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
        m_incoming.emplace(socket, HandOverReader());
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_incoming.erase(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // What came while the window was being built.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    const auto found = m_incoming.find(socket);
    if (found == m_incoming.end())
        return;
    HandOverReader &reader = found->second;
    const QByteArray chunk = socket->readAll();
    if (reader.size() + chunk.size() > MaxMessageBytes + 1) {
        m_incoming.erase(found);
        socket->abort();
        return;
    }
    if (!reader.take(chunk))
        return;
    const QStringList files = reader.takeFiles();
    m_incoming.erase(found);
    // Answered first: the window may show a message about the files, and the other start
    // must not wait for the user to close it.
    socket->putChar(Acknowledged);
    socket->flush();
    socket->disconnectFromServer();
    emit filesReceived(files);
}

QStringList filesFromArguments(const QStringList &arguments)
{
    QStringList files;
    for (const QString &argument : arguments)
        if (!argument.isEmpty())
            files << NativeNames::absolutePath(argument);
    return files;
}
