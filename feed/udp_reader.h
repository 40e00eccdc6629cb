#pragma once
// One UDP reader: its socket, its receive loop on its own thread and the log lines it limits. The
// traffic reader (feed/traffic_reader.h) and the QNH reader (feed/qnh_reader.h) are made from it, and
// feed/udp_readers.h runs the two of them.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/outside_text.h"
#include "platform/net/socket.h"

class UdpReader {
public:
    // Largest datagram handed on is maxDatagram - 1 bytes; a datagram of maxDatagram bytes or more is
    // an overrun.
    static constexpr std::size_t maxDatagram = 16384;
    // The receive buffer asked for: a few seconds of a heavy feed, so that a short stall of the
    // reader loses nothing.
    static constexpr int wantedReceiveBuffer = 4 * 1024 * 1024;
    // The system's count of dropped datagrams is logged at most this often while it grows.
    static constexpr std::chrono::seconds dropLogPeriod{60};
    // The longest a receive waits before the stop flag is looked at again.
    static constexpr std::chrono::milliseconds stopCheckPeriod{1000};
    // The receive loop looks at the log's held summaries and the drop count after a receive that timed
    // out and after this many datagrams.
    static constexpr std::uint32_t bookkeepingDatagrams = 1000;

    explicit UdpReader(std::string name) : name(std::move(name)) {}
    virtual ~UdpReader();
    UdpReader(const UdpReader&) = delete;
    UdpReader& operator=(const UdpReader&) = delete;

    // Handle the datagram in the data view.
    virtual void onDatagram() = 0;
    // The receive loop has ended normally.
    virtual void onStopped() = 0;
    // The receive loop's bookkeeping (after a quiet second, every bookkeepingDatagrams and, `last`, as it
    // ends): a reader logs its own counts here. By default nothing.
    virtual void onBookkeeping(bool last) { (void)last; }

    // Socket set-up; each throws std::runtime_error with the texts of the readers.
    void startWinsock();
    // Also asks for the receive buffer (receiveBufferBytes; the size granted is logged once when it is
    // less).
    void createSocket();
    // 127.0.0.1 when RealTraffic is local, else any address. Port 0 lets the system choose (tests).
    void bindPort(std::uint16_t port);
    // Receives until the stop flag is set; then closes the socket and calls onStopped. Throws
    // "receive error: {}" when a receive fails.
    void receiveLoop();
    // Closes the socket when it is open and ends the socket use of startWinsock.
    void closeSocket();

    // Hands one datagram to onDatagram (tests, benchmarks): the traffic reader reads it at once. The view
    // must stay valid during the call.
    void handle(std::string_view datagram) {
        data_ = datagram;
        onDatagram();
    }

    // "Traffic Reader" or "QNH Reader".
    const std::string name;
    std::atomic<bool> stopFlag{false};
    // Datagrams received with 1 to maxDatagram - 1 bytes (suppressed repeats included).
    std::atomic<std::int32_t> datagramCount{0};
    // The counter at the previous watchdog call (worker thread).
    std::atomic<std::int32_t> counterSeen{0};
    // The port the socket is bound to (0 while none).
    std::atomic<std::uint16_t> boundPort{0};
    // True from the start of the reader's thread until its last step.
    std::atomic<bool> running{false};
    // Datagrams the system has dropped on the reader's socket for want of room, where it counts them: as
    // the receive loop last asked (after a quiet second, every bookkeepingDatagrams and at its end).
    std::atomic<std::uint32_t> systemDrops{0};

    // The receive buffer that createSocket asks for (tests ask for a tiny one).
    int receiveBufferBytes = wantedReceiveBuffer;
    // The clock of the log throttle and the drop report (tests set a fake one before the reader runs).
    std::function<LogThrottle::Clock::time_point()> logClock = [] { return LogThrottle::Clock::now(); };

    // Logs a line that holds outside text (made safe with gf_outsideText), at most
    // LogThrottle::linesPerMinute lines of one kind a minute; the rest are counted and summed up.
    void logLimited(std::string_view kind, std::string_view line, bool asError = false);
    // Logs the summaries whose minute is over (all of them when `all`).
    void logSummaries(bool all = false);
    // Datagrams counted since the socket was created (the reader's own count, beside systemDrops).
    std::uint64_t receivedOnSocket() const { return received_; }
    // Tests only: the log throttle, the drop report, the clock and the buffer size back at their start.
    void resetLogStateForTests();

protected:
    std::string_view data_;

private:
    // Takes the system's drop count of the socket into systemDrops, where the system counts them.
    void readSystemDrops();
    void noteDrops(std::uint32_t dropped);
    // One received datagram of the length: an overrun is logged, an empty one ignored, any other counted
    // and handed on (a repeat only when keepAll).
    void takeDatagram(std::size_t length, bool keepAll);

    std::array<char, maxDatagram + 1> buffer_{};
    std::string previous_;
    net::SocketHandle socket_ = net::invalidSocket;
    bool winsockStarted_ = false;
    bool bufferSizeLogged_ = false;
    // The throttle is used on the reader's thread, and by tests on theirs.
    std::mutex throttleMutex_;
    LogThrottle throttle_;
    std::uint64_t received_ = 0;
    std::uint32_t dropsLogged_ = 0;
    std::optional<LogThrottle::Clock::time_point> dropsLoggedAt_;
};
