/*
 * Turns a socket address into two texts, the address and its network, by clearing the host part
 * and printing both; a family other than IPv4 and IPv6 gives "?" twice.
 */
#include "net/PeerAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace tavrimd {

namespace {

std::string text(int family, const void *address)
{
    char out[INET6_ADDRSTRLEN] = "?";
    inet_ntop(family, address, out, sizeof out);
    return out;
}

Peer ipv4(in_addr a)
{
    Peer p{text(AF_INET, &a), {}};
    in_addr net = a;
    // The mask needs htonl because s_addr is in network byte order; a last byte of 77 becomes 0.
    net.s_addr &= htonl(0xffffff00u);
    p.network = text(AF_INET, &net) + "/24";
    return p;
}

} // namespace

Peer peerOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ipv4(reinterpret_cast<const sockaddr_in &>(address).sin_addr);
    if (address.ss_family != AF_INET6)
        return Peer{"?", "?"};
    const in6_addr &a = reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        in_addr v4;
        // Bytes 12 to 15 of a mapped address hold the IPv4 one.
        memcpy(&v4, a.s6_addr + 12, 4);
        return ipv4(v4);
    }
    in6_addr net{};
    memcpy(net.s6_addr, a.s6_addr, 8);
    return Peer{text(AF_INET6, &a), text(AF_INET6, &net) + "/64"};
}

} // namespace tavrimd
