#include "silentxserver.h"

#include <QFile>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Far above the numbers X servers of the machine and of the tests (Xvfb picks the lowest free) take.
constexpr int firstNumber = 700;
constexpr int lastNumber = 999;
// Connections the kernel takes on its own without one being accepted: more than a test makes.
constexpr int backlog = 64;

} // namespace

SilentXServer::~SilentXServer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SilentXServer::start()
{
    for (int number = firstNumber; number <= lastNumber; ++number) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        // A server of that number listens in the file system as well: not ours to stand in for.
        if (QFile::exists(QString::fromLatin1(path)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Abstract: the name starts with a NUL, and binding it is the claim on the number.
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, backlog) == 0) {
            m_fd = fd;
            m_display = ':' + QByteArray::number(number);
            return true;
        }
        ::close(fd);
    }
    return false;
}
