#pragma once

#include <QString>

#include <array>

// An IPv4 address in its first 4 bytes or an IPv6 address, in network byte order.
using SocketAddress = std::array<unsigned char, 16>;

// The kernel's numbers of the TCP states the listings tell apart.
namespace TcpState {
constexpr int established = 1;
constexpr int synSent = 2;
constexpr int synReceived = 3;
constexpr int listen = 10;
} // namespace TcpState

// One end of a TCP socket as the kernel names it.
struct SocketEnd
{
    SocketAddress address = {};
    // False for IPv4, also for an IPv4-mapped IPv6 address: an IPv6 socket's IPv4 peer stands as its IPv4 address.
    bool ipv6 = false;
    // 0 where none is bound.
    quint16 port = 0;

    // From the kernel's address of an IPv4 or IPv6 socket.
    static SocketEnd of(const SocketAddress& address, bool ipv6, quint16 port);

    // 0.0.0.0 or ::, a wildcard.
    bool isAnyAddress() const;
    // Where a development server listens: a wildcard, 127.0.0.1 or ::1.
    bool isServerAddress() const;
    // As a listener's bind address: "127.0.0.1", "::1" (as inet_ntop writes it), "*" for a wildcard.
    QString host() const;

    friend bool operator==(const SocketEnd&, const SocketEnd&) = default;
};

// A TCP socket as the kernel lists it, in /proc/net/tcp{,6} or through its socket diagnostics.
struct TcpSocket
{
    // 0 for a socket no process holds (in its handshake, waiting to be accepted, or in TIME-WAIT).
    quint64 inode = 0;
    SocketEnd local;
    // A wildcard with port 0 where the socket has no peer.
    SocketEnd remote;
    // One of TcpState, or another of the kernel's.
    int state = 0;

    friend bool operator==(const TcpSocket&, const TcpSocket&) = default;
};
