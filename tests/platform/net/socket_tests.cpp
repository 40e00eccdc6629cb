#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/socket.h"
#include "platform/testing/socket.h"

using namespace std::chrono_literals;

namespace {

#ifndef _WIN32
// POSIX reports errno values; Winsock's own codes need no mapping.
TEST(SocketErrors, ErrnoValuesMapToTheirWinsockCodes) {
    const struct {
        int errnoValue;
        int code;
    } cases[] = {
        {0, 0},
        {EINTR, 10004},
        {EBADF, 10009},
        {EACCES, 10013},
        {EINVAL, 10022},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {ENOTSOCK, 10038},
        {EMSGSIZE, 10040},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065},
        // Linux's EDEADLK is 35: it must not pass for Winsock's 10035.
        {EDEADLK, 20000 + EDEADLK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::winsockCodeOf(c.errnoValue), c.code) << c.errnoValue;
}
#endif

// A listening socket with address reuse on keeps its port: a second listener is refused with 10048, as
// the traffic link's log reports a port that another program holds. (Windows' SO_REUSEADDR would let
// the second one bind.)
TEST(TcpSockets, AHeldPortIsRefusedEvenWithAddressReuse) {
    const auto first = net::openTcpSocket();
    ASSERT_EQ(net::setReuseAddress(first, true), 0);
    ASSERT_EQ(net::bindIpv4(first, true, 0), 0);
    ASSERT_EQ(net::listenOn(first), 0);
    const auto port = net::localPort(first);

    const auto second = net::openTcpSocket();
    ASSERT_EQ(net::setReuseAddress(second, true), 0);
    EXPECT_EQ(net::bindIpv4(second, true, port), -1);
    EXPECT_EQ(net::lastError(), 10048);
    net::closeSocket(second);

    // Once the holder has closed, the port can be bound again at once.
    net::closeSocket(first);
    const auto third = net::openTcpSocket();
    ASSERT_EQ(net::setReuseAddress(third, true), 0);
    EXPECT_EQ(net::bindIpv4(third, true, port), 0);
    net::closeSocket(third);
}

// A connected pair on loopback: the listener's side and the client's.
struct TcpPair {
    net::SocketHandle listening = net::invalidSocket, client = net::invalidSocket,
                      accepted = net::invalidSocket;
    TcpPair() {
        listening = net::openTcpSocket();
        net::bindIpv4(listening, true, 0);
        net::listenOn(listening);
        net::Address target;
        net::resolve("127.0.0.1", std::to_string(net::localPort(listening)), true, target);
        client = net::openTcpSocket();
        net::connectTo(client, target);
        accepted = net::acceptClient(listening);
    }
    ~TcpPair() {
        for (auto s : {accepted, client, listening})
            if (s != net::invalidSocket) net::closeSocket(s);
    }
};

// The receive timeout ends a wait on a silent peer with wsaWouldBlock (Winsock takes the timeout as a
// DWORD of milliseconds: given in another form it would wait for ever).
TEST(TcpSockets, ReceiveTimeoutEndsTheWaitWithWouldBlock) {
    TcpPair pair;
    ASSERT_NE(pair.accepted, net::invalidSocket);
    ASSERT_EQ(net::setReceiveTimeout(pair.accepted, 50ms), 0);
    char buffer[16];
    EXPECT_EQ(net::receive(pair.accepted, buffer, sizeof buffer), -1);
    EXPECT_EQ(net::lastError(), net::wsaWouldBlock);
    // Data that arrives is still received whole.
    ASSERT_EQ(net::sendBytes(pair.client, "exit\r\n"), 6);
    EXPECT_EQ(net::receive(pair.accepted, buffer, sizeof buffer), 6);
}

// A send that must not wait returns what fit once the peer stops reading (at last -1 with 10035),
// and the socket's ordinary sends block again afterwards.
TEST(TcpSockets, SendNowNeverWaitsForAPeerThatDoesNotRead) {
    TcpPair pair;
    ASSERT_NE(pair.accepted, net::invalidSocket);
    const std::string chunk(64 * 1024, 'x');
    long sent = 0;
    long total = 0;
    // The buffers of a loopback connection hold a few megabytes at most.
    for (int i = 0;
         i < 4096 && (sent = net::sendBytesNow(pair.accepted, chunk)) == static_cast<long>(chunk.size()); ++i)
        total += sent;
    ASSERT_NE(sent, static_cast<long>(chunk.size())) << "the buffers never filled";
    if (sent < 0) {
        EXPECT_EQ(net::lastError(), net::wsaWouldBlock);
    }
    EXPECT_GT(total, 0);
    // The blocking mode is back: a receive timeout still applies to the blocking socket, no would-block
    // from a socket left non-blocking.
    ASSERT_EQ(net::setReceiveTimeout(pair.accepted, 10000ms), 0);
    ASSERT_EQ(net::sendBytes(pair.client, "Qs999=version\r\n"), 15);
    char buffer[32];
    EXPECT_EQ(net::receive(pair.accepted, buffer, sizeof buffer), 15);
}

TEST(SocketErrors, PortInUseReportsAddressAlreadyInUse) {
    const auto first = net::openUdpSocket();
    ASSERT_NE(first, net::invalidSocket);
    ASSERT_EQ(net::bindIpv4(first, true, 0), 0);
    const auto port = net::localPort(first);
    ASSERT_NE(port, 0);

    const auto second = net::openUdpSocket();
    EXPECT_EQ(net::bindIpv4(second, true, port), -1);
    EXPECT_EQ(net::lastError(), 10048);
    net::closeSocket(second);
    net::closeSocket(first);
}

TEST(SocketErrors, ServiceNameThatIsNoPortIsTypeNotFound) {
    net::Address address;
    EXPECT_EQ(net::resolvePassiveTcp("no-such-service-here", address), net::wsaTypeNotFound);
}

// A send to a peer that has gone fails with a code instead of killing the process with SIGPIPE.
TEST(TcpSockets, SendToClosedPeerFailsWithoutSignal) {
    net::Address address;
    ASSERT_EQ(net::resolvePassiveTcp("0", address), 0);
    const auto listening = net::openSocket(address.family, address.type, address.protocol);
    ASSERT_EQ(net::bindTo(listening, address), 0);
    ASSERT_EQ(net::listenOn(listening), 0);

    net::Address target;
    ASSERT_EQ(net::resolve("127.0.0.1", std::to_string(net::localPort(listening)), true, target), 0);
    const auto client = net::openTcpSocket();
    ASSERT_EQ(net::connectTo(client, target), 0);
    const auto accepted = net::acceptClient(listening);
    ASSERT_NE(accepted, net::invalidSocket);
    net::closeSocket(client);

    long result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i)
        result = net::sendBytes(accepted, "Qs121=0;0;0;0;0;0;0\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(net::lastError(), 10054);
    net::closeSocket(accepted);
    net::closeSocket(listening);
}

TEST(UdpSockets, WaitTimesOutThenReportsDatagramWithItsFullLength) {
    const auto receiver = net::openUdpSocket();
    ASSERT_EQ(net::bindIpv4(receiver, true, 0), 0);
    EXPECT_EQ(net::waitReadable(receiver, 10ms), 0);

    net::Address target;
    ASSERT_EQ(net::resolve("127.0.0.1", std::to_string(net::localPort(receiver)), false, target), 0);
    const auto sender = net::openUdpSocket();
    const std::string big(20000, 'x');
    ASSERT_EQ(net::sendTo(sender, big, target), 20000);

    ASSERT_EQ(net::waitReadable(receiver, 5000ms), 1);
    char buffer[100];
    // A datagram larger than the buffer still reports a length beyond the buffer, so that the caller
    // sees the overrun (POSIX reports the datagram's full length; Winsock cannot tell it).
#ifdef _WIN32
    EXPECT_GT(net::receiveFrom(receiver, buffer, sizeof buffer), static_cast<long>(sizeof buffer));
#else
    EXPECT_EQ(net::receiveFrom(receiver, buffer, sizeof buffer), 20000);
#endif
    net::closeSocket(sender);
    net::closeSocket(receiver);
}

} // namespace
