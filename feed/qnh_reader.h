#pragma once
// The QNH reader ("QNH Reader", QNH datagrams): publishes the QNH that each datagram brings.

#include <atomic>
#include <cstdint>

#include "feed/udp_reader.h"

class QnhReader : public UdpReader {
public:
    QnhReader() : UdpReader("QNH Reader") {}

    void onDatagram() override;
    void onStopped() override;

    // The QNH last published (hPa); 0 at program start, 1013 after a feed reset.
    std::atomic<std::int32_t> lastQnh{0};
};

extern QnhReader qnhReader;
