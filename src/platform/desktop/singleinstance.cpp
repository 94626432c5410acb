/*
 * Keeps one running copy per user by holding an exclusive flock on a lock file and serving a local
 * socket beside it. claim() takes the lock, writes this process's pid into the file, then listens.
 * A start that finds the lock held calls activateRunningInstance(), which sends one request line
 * and waits for one answer line, retrying while the holder has the lock but no socket yet. Both
 * public calls reset m_error and leave a sentence in it when something fails.
 */
#include "platform/desktop/singleinstance.h"

#include "platform/storage/privatefolder.h"
#include "platform/updates/bundleinfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Request and answer are single newline-ended lines, so both sides read with canReadLine and
// readLine, never past requestLimit.
const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr qint64 requestLimit = 64;
// Between two tries to reach an instance that holds the lock but does not listen yet.
constexpr std::chrono::milliseconds connectRetry{25};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int openLockFile(const QString& path, int access)
{
    // O_CLOEXEC keeps spawned children from inheriting the descriptor and with it the lock;
    // O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps open from waiting on a FIFO; 0600
    // applies only when O_CREAT creates the file.
    return ::open(QFile::encodeName(path).constData(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

// Something that is not a socket sits at `path`: nothing can ever listen there.
bool isNonSocket(const QString& path)
{
    struct stat status = {};
    // When lstat fails, for instance because nothing is there yet, this is false, so the caller
    // keeps retrying.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISSOCK(status.st_mode);
}

int remainingMs(const QDeadlineTimer& deadline)
{
    // An expired deadline gives 0, which becomes 1 so each wait still makes one brief try.
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_name(std::move(name))
{
    // The empty folder that forThisUser passes after a failure lands here as well, so claim()
    // takes no lock.
    if (!QDir::isAbsolutePath(m_folder))
        m_folderProblem = u"no folder to keep the lock in"_s;
}

SingleInstance::~SingleInstance()
{
    // Closing the descriptor ends the kernel's lock, so the next start can take it.
    if (m_server)
        m_server->close();
    // The file stays: a start that opened it already must lock the same file, not a new one beside it.
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

std::unique_ptr<SingleInstance> SingleInstance::forThisUser()
{
    const QString name = BundleInfo::main().value(u"CFBundleIdentifier"_s).value_or(u"porthive"_s);
    QString problem;
    try {
        return std::make_unique<SingleInstance>(PrivateFolder::runtimeFolder(), name);
    } catch (const UnsafeFolderError& unsafe) {
        const QString refused = u"will not keep the lock in %1: "_s.arg(unsafe.path());
        switch (unsafe.kind()) {
        case UnsafeFolderError::Kind::Link:
            problem = refused + u"it is a symbolic link"_s;
            break;
        case UnsafeFolderError::Kind::NotOwned:
            problem = refused + u"it belongs to another user"_s;
            break;
        case UnsafeFolderError::Kind::WritableByOthers:
            problem = refused + u"other users can write to it"_s;
            break;
        }
    } catch (const SystemError& failure) {
        problem = u"cannot keep the lock in %1 (%2)"_s.arg(failure.context(), systemError(failure.code()));
    }
    // The caller still gets an instance; its claim() returns true with the folder problem as its
    // error, so the application starts.
    auto instance = std::make_unique<SingleInstance>(QString(), name);
    instance->m_folderProblem = problem;
    return instance;
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(m_name + u".socket"_s);
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(m_name + u".lock"_s);
}

bool SingleInstance::claim()
{
    m_error.clear();
    // A repeated claim keeps the lock it has and does nothing more.
    if (m_lockFile >= 0)
        return true;
    if (!m_folderProblem.isEmpty()) {
        m_error = m_folderProblem + u"; another Porthive may start beside this one"_s;
        return true;
    }
    // Every failure to use the lock returns true, so it never keeps the application from starting.
    const auto unusable = [this](int error) {
        m_error = u"cannot use the lock %1 (%2); another Porthive may start beside this one"_s.arg(lockPath(),
                                                                                                   systemError(error));
        return true;
    };
    const int lockFile = openLockFile(lockPath(), O_RDWR | O_CREAT);
    if (lockFile < 0)
        return unusable(errno);
    struct stat status = {};
    // fstat checks the file actually opened, not the path. If fstat fails, status stays zeroed and
    // EINVAL is reported.
    if (::fstat(lockFile, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(lockFile);
        return unusable(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // EWOULDBLOCK means a live process holds the lock; false sends the caller to
    // activateRunningInstance().
    if (::flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFile);
        if (error == EWOULDBLOCK)
            return false;
        return unusable(error);
    }
    m_lockFile = lockFile;
    // Whatever the file held (a pid that ended, another host's name, nothing) is nobody's any more. The pid is
    // for a later start's message only, so writing it may fail; the kernel's lock is what counts.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // Truncating first matters: writing "123\n" over "98765\n" would leave "123\n5\n".
    [[maybe_unused]] const bool written =
        ::ftruncate(lockFile, 0) == 0 && ::pwrite(lockFile, pid.constData(), size_t(pid.size()), 0) == pid.size();
    // Listening only after the lock is held keeps the unlink in listen() from removing a live
    // instance's socket. A failure to listen still counts as a successful claim.
    listen();
    return true;
}

void SingleInstance::listen()
{
    const QString path = socketPath();
    const auto unreachable = [this, &path](const QString& why) {
        m_error = u"later starts cannot reach this Porthive: %1 %2"_s.arg(path, why);
    };
    // We hold the lock, so a socket or file at the path was left by an instance that ended. A folder is not ours
    // to delete.
    struct stat status = {};
    // lstat, so a symbolic link at the path is itself unlinked, not followed.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        unreachable(u"is a folder, not a socket"_s);
        return;
    }
    ::unlink(QFile::encodeName(path).constData());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Without a server, later starts find the lock held but no socket and report NoAnswer once
    // their deadline passes.
    if (!m_server->listen(path)) {
        unreachable(u"(%1)"_s.arg(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
    }
}

void SingleInstance::acceptConnections()
{
    // One newConnection signal may stand for several connections, so all pending ones are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(requestLimit);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A full buffer with no newline means the request can never fit, so the connection
                // is dropped.
                if (socket->bytesAvailable() >= requestLimit)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(requestLimit);
            // Any other line gets no answer, so the client sees no answer line.
            if (line == activateRequest) {
                socket->write(activateAnswer);
                socket->flush();
                Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::lockIsHeldElsewhere() const
{
    const int lockFile = openLockFile(lockPath(), O_RDONLY);
    if (lockFile < 0)
        return false;
    // A shared probe conflicts only with an exclusive holder. A missing or unopenable file counts
    // as not held, and the close releases the probe's own lock.
    const bool held = ::flock(lockFile, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(lockFile);
    return held;
}

QString SingleInstance::holderDescription() const
{
    QFile file(lockPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    bool isNumber = false;
    // Only the first line is read: "4821\n" gives " (process 4821)", while anything else gives an
    // empty suffix.
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&isNumber);
    return isNumber && pid > 0 ? u" (process %1)"_s.arg(pid) : QString();
}

SingleInstance::Activation SingleInstance::activateRunningInstance(std::chrono::milliseconds timeout)
{
    m_error.clear();
    // One deadline covers connecting, writing, reading and every retry.
    const QDeadlineTimer deadline(timeout);
    const auto noAnswer = [this](const QString& why) {
        m_error = u"Porthive is already running%1 but %2"_s.arg(holderDescription(), why);
        return Activation::NoAnswer;
    };
    const QString doesNotAnswer = u"does not answer; end it and start Porthive again"_s;
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(remainingMs(deadline))) {
            socket.write(activateRequest);
            bool answered = socket.waitForBytesWritten(remainingMs(deadline));
            // Waits until a whole line arrives or a wait fails or runs out.
            while (answered && !socket.canReadLine())
                answered = socket.waitForReadyRead(remainingMs(deadline));
            if (answered && socket.readLine(requestLimit) == activateAnswer)
                return Activation::Shown;
            // Without the expected answer, a lock still held means a live but silent instance.
            // Otherwise the holder ended during the exchange, and the caller should claim again.
            return lockIsHeldElsewhere() ? noAnswer(doesNotAnswer) : Activation::Gone;
        }
        // The connection failed and nobody holds the lock, so the holder has exited.
        if (!lockIsHeldElsewhere())
            return Activation::Gone;
        // A non-socket at the path will never accept, so waiting out the deadline would gain
        // nothing.
        if (isNonSocket(socketPath()))
            return noAnswer(u"cannot be reached: %1 is not a socket"_s.arg(socketPath()));
        // The running instance may hold the lock and not listen yet.
        if (deadline.hasExpired())
            return noAnswer(doesNotAnswer);
        // The calling thread sleeps between tries, about 80 of them within the default 2000 ms.
        QThread::msleep(static_cast<unsigned long>(connectRetry.count()));
    }
}
