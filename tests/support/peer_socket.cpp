// SPDX-License-Identifier: MIT
#include "support/peer_socket.h"

#include <QDir>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A descriptor that closes itself.
struct Descriptor
{
    // Negative while nothing is held, so a failed call's result can be stored as it is and nothing
    // is closed.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// "<descriptor> socket:[<inode>]" for each socket a process holds.
QStringList socketsOf(const QString& process)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
    QStringList sockets;
    // These links lead to sockets, not to ordinary files, and QDir lists such entries only with
    // QDir::System.
    for (const QString& name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // readlink writes no terminating null: the zeroed array, read one byte short of its size,
        // supplies it.
        char target[64] = {};
        const QByteArray path = descriptors.filePath(name).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof(target) - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            sockets << name + u' ' + QString::fromLatin1(target);
    }
    return sockets;
}

} // namespace

PeerNoDelay noDelayOfConnection(qint64 processId, quint16 peerPort)
{
    // A child may hold copies of our own sockets, which libmosquitto does
    // not close on exec: those are ours, not its connections.
    QStringList ours;
    // The part after the space names the socket by inode, which is the same in both processes even
    // where the descriptor numbers differ.
    for (const QString& socket : socketsOf(QStringLiteral("self")))
        ours << socket.section(u' ', 1);
    PeerNoDelay result;
    Descriptor process{
        static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0))};
    if (process.fd < 0) {
        result.why =
            QStringLiteral("pidfd_open: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        result.notAllowed = errno == ENOSYS || errno == EPERM;
        return result;
    }
    for (const QString& socket : socketsOf(QString::number(processId))) {
        if (ours.contains(socket.section(u' ', 1)))
            continue;
        const int number = socket.section(u' ', 0, 0).toInt();
        // The copy refers to the child's own open socket, so the option read from it is the
        // child's. It is closed at the end of each pass.
        Descriptor copy{static_cast<int>(::syscall(SYS_pidfd_getfd, process.fd, number, 0))};
        if (copy.fd < 0) {
            // These two errors would meet the other sockets as well, so the search ends; any
            // other, such as a descriptor closed since the listing, skips just this one.
            if (errno == ENOSYS || errno == EPERM) {
                result.why = QStringLiteral("pidfd_getfd: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
                result.notAllowed = true;
                return result;
            }
            continue;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof(peer);
        // An IPv6 or Unix socket fails the family test, and the port is turned from network byte
        // order before it is compared.
        if (::getpeername(copy.fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != peerPort)
            continue;
        int noDelay = 0;
        socklen_t optionSize = sizeof(noDelay);
        if (::getsockopt(copy.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &optionSize) != 0) {
            result.why =
                QStringLiteral("getsockopt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
        // The one place that sets noDelay; the other ways out leave it empty and fill why.
        result.noDelay = noDelay != 0;
        return result;
    }
    result.why =
        QStringLiteral("process %1 holds no connection to port %2").arg(processId).arg(peerPort);
    return result;
}
