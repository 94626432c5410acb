/*
 * Turns the kernel's raw socket addresses into SocketEnd values and prints them. of() folds an
 * IPv4-mapped IPv6 address to plain IPv4, so isAnyAddress, isServerAddress and host only look at
 * the first 4 bytes or all 16, as ipv6 says.
 */
#include "platform/listings/tcpsocket.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace Qt::StringLiterals;

namespace {

bool allZero(const unsigned char* begin, const unsigned char* end)
{
    return std::all_of(begin, end, [](unsigned char byte) { return byte == 0; });
}

} // namespace

SocketEnd SocketEnd::of(const SocketAddress& address, bool ipv6, quint16 port)
{
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    SocketEnd end;
    end.port = port;
    // The && stops before memcmp for an IPv4 socket, so only an IPv6 address is tested for the
    // mapped prefix.
    end.ipv6 = ipv6 && std::memcmp(address.data(), mappedPrefix, sizeof mappedPrefix) != 0;
    // For a mapped address, bytes 12 to 15 move to the front and the rest of end.address stays
    // zero.
    if (ipv6 && !end.ipv6)
        std::copy_n(address.begin() + sizeof mappedPrefix, 4, end.address.begin());
    else
        std::copy_n(address.begin(), ipv6 ? 16 : 4, end.address.begin());
    return end;
}

bool SocketEnd::isAnyAddress() const
{
    return allZero(address.data(), address.data() + (ipv6 ? 16 : 4));
}

bool SocketEnd::isServerAddress() const
{
    static const SocketAddress loopbackV4 = {127, 0, 0, 1};
    static const SocketAddress loopbackV6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return isAnyAddress() || address == (ipv6 ? loopbackV6 : loopbackV4);
}

QString SocketEnd::host() const
{
    if (isAnyAddress())
        return u"*"_s;
    char buffer[INET6_ADDRSTRLEN] = {};
    if (ipv6)
        return ::inet_ntop(AF_INET6, address.data(), buffer, sizeof buffer) ? QString::fromLatin1(buffer) : QString();
    // Dotted decimal, as inet_ntop writes it, without its formatting machinery.
    char* at = buffer;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *at++ = '.';
        at = std::to_chars(at, buffer + sizeof buffer, unsigned(address[std::size_t(i)])).ptr;
    }
    // The length comes from the write pointer, since to_chars adds no terminating zero.
    return QString::fromLatin1(buffer, at - buffer);
}
