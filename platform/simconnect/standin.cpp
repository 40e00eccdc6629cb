// The stand-in transport: our own protocol (wire.h) over one TCP stream.
#include "platform/simconnect/connection.h"
#include "platform/simconnect/stream.h"
#include "platform/simconnect/wire.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace skyloom::simconnect {

namespace {

using simwire::Call;
using simwire::Writer;

constexpr std::size_t kBatchLimit = 256 * 1024; // a batch is written early when it grows beyond this
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kMaxReadPerDispatch = 4 * 1024 * 1024;
constexpr std::size_t kLongMessageExtra = 16; // the bytes a message grows by in the long-messages mode

// The harsh modes of kSimConnectStandInModesEnv.
struct Modes {
    bool oneMessage = false;
    bool oneLock = false;
    bool longMessages = false;
};

Modes modesOfEnvironment() {
    Modes modes;
    const char* env = std::getenv(kSimConnectStandInModesEnv);
    if (env == nullptr) return modes;
    std::string_view rest(env);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(", ");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(", ");
        const std::string_view word = rest.substr(0, end);
        if (word == "one-message") modes.oneMessage = true;
        if (word == "one-lock") modes.oneLock = true;
        if (word == "long-messages") modes.longMessages = true;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return modes;
}

// Splits "host:port"; a missing or bad port gives the default port.
void splitAddress(std::string_view address, std::string& host, std::uint16_t& port) {
    host = "127.0.0.1";
    port = kSimConnectDefaultPort;
    if (address.empty()) return;
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        host = std::string(address);
        return;
    }
    if (colon > 0) host = std::string(address.substr(0, colon));
    const auto portText = address.substr(colon + 1);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (ec == std::errc() && ptr == portText.data() + portText.size() && value > 0 && value <= 65535)
        port = static_cast<std::uint16_t>(value);
}

class StandInConnection final : public Connection {
public:
    explicit StandInConnection(StreamHandle stream) : stream_(stream), modes_(modesOfEnvironment()) {
        connected_ = true;
    }
    ~StandInConnection() override { streamClose(stream_); }

    HRESULT open(const char* name) {
        return sendRequest(Call::Open, [&](Writer& w) {
            w.text(name);
            w.u32(simwire::kProtocolVersion);
        });
    }

    HRESULT close() override {
        const auto held = hold();
        {
            std::lock_guard lock(sendMutex_);
            batchDepth_.clear();
        }
        if (connected_) {
            sendRequest(Call::Close, [](Writer&) {});
            flushOut(true);
        }
        streamShutdown(stream_);
        return SIMCONNECT_OK;
    }

    HRESULT callDispatch(DispatchProc proc, void* context) override;
    HRESULT getNextDispatch(SIMCONNECT_RECV** data, std::uint32_t* size) override;
    HRESULT waitForMessage(std::uint32_t milliseconds) override;

    HRESULT subscribeToSystemEvent(std::uint32_t eventId, const char* eventName) override {
        return sendRequest(Call::SubscribeToSystemEvent, [&](Writer& w) {
            w.u32(eventId);
            w.text(eventName);
        });
    }
    HRESULT addToDataDefinition(std::uint32_t defineId, const char* datumName, const char* unitsName,
                                std::uint32_t dataType, float epsilon, std::uint32_t datumId) override {
        return sendRequest(Call::AddToDataDefinition, [&](Writer& w) {
            w.u32(defineId);
            w.text(datumName);
            w.text(unitsName != nullptr ? unitsName : "");
            w.u32(dataType);
            w.f32(epsilon);
            w.u32(datumId);
        });
    }
    HRESULT mapClientEventToSimEvent(std::uint32_t eventId, const char* eventName) override {
        return sendRequest(Call::MapClientEventToSimEvent, [&](Writer& w) {
            w.u32(eventId);
            w.text(eventName != nullptr ? eventName : "");
        });
    }
    HRESULT addClientEventToNotificationGroup(std::uint32_t groupId, std::uint32_t eventId,
                                              std::int32_t maskable) override {
        return sendRequest(Call::AddClientEventToNotificationGroup, [&](Writer& w) {
            w.u32(groupId);
            w.u32(eventId);
            w.u32(maskable != 0 ? 1 : 0);
        });
    }
    HRESULT setNotificationGroupPriority(std::uint32_t groupId, std::uint32_t priority) override {
        return sendRequest(Call::SetNotificationGroupPriority, [&](Writer& w) {
            w.u32(groupId);
            w.u32(priority);
        });
    }
    HRESULT requestDataOnSimObject(std::uint32_t requestId, std::uint32_t defineId, std::uint32_t objectId,
                                   std::uint32_t period, std::uint32_t flags, std::uint32_t origin,
                                   std::uint32_t interval, std::uint32_t limit) override {
        return sendRequest(Call::RequestDataOnSimObject, [&](Writer& w) {
            for (std::uint32_t v : {requestId, defineId, objectId, period, flags, origin, interval, limit})
                w.u32(v);
        });
    }
    HRESULT requestDataOnSimObjectType(std::uint32_t requestId, std::uint32_t defineId,
                                       std::uint32_t radiusMeters, std::uint32_t objectType) override {
        return sendRequest(Call::RequestDataOnSimObjectType, [&](Writer& w) {
            for (std::uint32_t v : {requestId, defineId, radiusMeters, objectType})
                w.u32(v);
        });
    }
    HRESULT setDataOnSimObject(std::uint32_t defineId, std::uint32_t objectId, std::uint32_t flags,
                               std::uint32_t arrayCount, std::uint32_t unitSize, void* data) override {
        const std::size_t bytes = static_cast<std::size_t>(unitSize) * (arrayCount > 1 ? arrayCount : 1);
        if (bytes > simwire::kMaxBody / 2) return SIMCONNECT_E_INVALIDARG;
        return sendRequest(Call::SetDataOnSimObject, [&](Writer& w) {
            w.u32(defineId);
            w.u32(objectId);
            w.u32(flags);
            w.u32(arrayCount);
            w.block(data, bytes);
        });
    }
    HRESULT transmitClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                                std::uint32_t groupId, std::uint32_t flags) override {
        return sendRequest(Call::TransmitClientEvent, [&](Writer& w) {
            for (std::uint32_t v : {objectId, eventId, data, groupId, flags})
                w.u32(v);
        });
    }
    HRESULT aiCreateNonATCAircraft(const char* containerTitle, const char* tailNumber,
                                   const SIMCONNECT_DATA_INITPOSITION& initPos,
                                   std::uint32_t requestId) override {
        return sendRequest(Call::AICreateNonATCAircraft, [&](Writer& w) {
            w.text(containerTitle);
            w.text(tailNumber);
            for (double v : {initPos.latitude, initPos.longitude, initPos.altitude, initPos.pitch,
                             initPos.bank, initPos.heading})
                w.f64(v);
            w.u32(initPos.onGround);
            w.u32(initPos.airspeed);
            w.u32(requestId);
        });
    }
    HRESULT aiRemoveObject(std::uint32_t objectId, std::uint32_t requestId) override {
        return sendRequest(Call::AIRemoveObject, [&](Writer& w) {
            w.u32(objectId);
            w.u32(requestId);
        });
    }
    HRESULT aiReleaseControl(std::uint32_t objectId, std::uint32_t requestId) override {
        return sendRequest(Call::AIReleaseControl, [&](Writer& w) {
            w.u32(objectId);
            w.u32(requestId);
        });
    }
    HRESULT aiSetAircraftFlightPlan(std::uint32_t objectId, const char* path,
                                    std::uint32_t requestId) override {
        return sendRequest(Call::AISetAircraftFlightPlan, [&](Writer& w) {
            w.u32(objectId);
            w.text(path);
            w.u32(requestId);
        });
    }
    HRESULT lastSentPacketId(std::uint32_t* packetId) override {
        const auto held = hold();
        std::lock_guard lock(sendMutex_);
        const auto it = lastSent_.find(std::this_thread::get_id());
        *packetId = it == lastSent_.end() ? 0 : it->second;
        return SIMCONNECT_OK;
    }
    HRESULT beginBatch() override {
        const auto held = hold();
        std::lock_guard lock(sendMutex_);
        ++batchDepth_[std::this_thread::get_id()];
        return SIMCONNECT_OK;
    }
    HRESULT endBatch() override;

private:
    template <typename Fill> HRESULT sendRequest(Call kind, Fill&& fill);
    HRESULT writeFailedLocked();
    HRESULT flushOut(bool wait);
    void readAvailable();
    bool messageBuffered() const;
    SIMCONNECT_RECV* nextMessage();
    SIMCONNECT_RECV* endOfConnection();

    // The one lock of the one-lock mode (recursive: a call made from a callback takes it again); an
    // empty guard without that mode. Taken before sendMutex_.
    std::unique_lock<std::recursive_mutex> hold() {
        return modes_.oneLock ? std::unique_lock(libraryLock_) : std::unique_lock<std::recursive_mutex>();
    }

    StreamHandle stream_;
    const Modes modes_;
    std::recursive_mutex libraryLock_;
    std::atomic<bool> connected_{false};

    // Send side, shared by every thread. Requests are encoded into `out_` under sendMutex_; one thread at
    // a time (the writer) moves them to `writing_` and writes them to the stream without the mutex, so
    // that a thread that sends while another one waits for the peer only encodes and goes on.
    std::mutex sendMutex_;
    std::condition_variable writerDone_;
    std::string out_;     // encoded requests not yet handed to the writer
    std::string writing_; // the writer's bytes; those before `written_` are on their way
    std::size_t written_ = 0;
    bool writerActive_ = false;
    std::uint32_t nextPacketId_ = 1;
    std::unordered_map<std::thread::id, std::uint32_t> lastSent_;
    std::unordered_map<std::thread::id, int> batchDepth_;

    // Receive side, the dispatching thread only.
    std::string in_;
    std::size_t inPos_ = 0;
    bool peerGone_ = false;
    bool quitDelivered_ = false;
    bool handedOne_ = false; // the one-message mode: the last getNextDispatch handed a message
    std::vector<std::uint64_t> storage_;
    SIMCONNECT_RECV_QUIT lostQuit_{};
};

// Ends the connection after a failed write: gone or stuck, either way it is over, and the dispatch will
// say so. Caller holds sendMutex_.
HRESULT StandInConnection::writeFailedLocked() {
    connected_ = false;
    out_.clear();
    writing_.clear();
    written_ = 0;
    streamShutdown(stream_);
    return SIMCONNECT_E_NOT_CONNECTED;
}

// Writes what has been encoded. With `wait` the bytes are all written before the return (waiting for a
// writer that is busy, and for room in the stream up to its send limit); without it nothing waits: the
// bytes are written as far as the stream takes them at once, and while another thread writes, that
// thread takes them along. What is left goes with the next waiting flush (the dispatch's, every round).
// Caller does not hold sendMutex_.
HRESULT StandInConnection::flushOut(bool wait) {
    std::unique_lock lock(sendMutex_);
    if (writerActive_) {
        if (!wait) return SIMCONNECT_OK; // the active writer looks at `out_` again before it ends
        writerDone_.wait(lock, [&] { return !writerActive_; });
    }
    HRESULT result = SIMCONNECT_OK;
    writerActive_ = true;
    while (connected_ && (written_ < writing_.size() || !out_.empty())) {
        if (written_ == writing_.size()) {
            writing_.clear();
            written_ = 0;
            std::swap(writing_, out_);
        } else if (!out_.empty()) {
            writing_.append(out_);
            out_.clear();
        }
        const char* data = writing_.data() + written_;
        const std::size_t size = writing_.size() - written_;
        lock.unlock();
        const long n = streamSend(stream_, data, size, wait);
        lock.lock();
        if (n >= 0) {
            written_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n == kStreamWouldBlock) break; // no room now
        result = writeFailedLocked();
    }
    if (!connected_) { // what could not be written is dropped with the connection
        out_.clear();
        writing_.clear();
        written_ = 0;
        result = SIMCONNECT_E_NOT_CONNECTED;
    }
    writerActive_ = false;
    writerDone_.notify_all();
    return result;
}

template <typename Fill> HRESULT StandInConnection::sendRequest(Call kind, Fill&& fill) {
    const auto held = hold();
    std::unique_lock lock(sendMutex_);
    if (!connected_) return SIMCONNECT_E_NOT_CONNECTED;
    const std::uint32_t packetId = nextPacketId_++;
    Writer w(out_);
    w.begin(static_cast<std::uint32_t>(kind), packetId);
    fill(w);
    w.finish();
    const auto self = std::this_thread::get_id();
    lastSent_[self] = packetId;
    const auto batch = batchDepth_.find(self);
    if (batch != batchDepth_.end()) {
        if (out_.size() < kBatchLimit) return SIMCONNECT_OK;
        // A large batch goes on its way early, as far as the stream takes it at once: the batching
        // thread may hold its caller's locks here.
        lock.unlock();
        flushOut(false);
        return SIMCONNECT_OK;
    }
    lock.unlock();
    return flushOut(false);
}

HRESULT StandInConnection::endBatch() {
    const auto held = hold();
    {
        std::lock_guard lock(sendMutex_);
        const auto it = batchDepth_.find(std::this_thread::get_id());
        if (it == batchDepth_.end()) return SIMCONNECT_E_INVALIDARG;
        if (--it->second > 0) return SIMCONNECT_OK;
        batchDepth_.erase(it);
        if (out_.empty() && written_ == writing_.size()) return SIMCONNECT_OK;
        if (!connected_) {
            out_.clear();
            return SIMCONNECT_E_NOT_CONNECTED;
        }
    }
    // Everything encoded so far, the batch and what other threads could not write at once, is written
    // before the batch ends.
    return flushOut(true);
}

// Reads what the stream has; marks the peer gone on end of stream or error.
void StandInConnection::readAvailable() {
    if (peerGone_) return;
    if (inPos_ > 0 && inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    } else if (inPos_ > kReadChunk) {
        in_.erase(0, inPos_);
        inPos_ = 0;
    }
    std::size_t total = 0;
    while (total < kMaxReadPerDispatch) {
        const std::size_t old = in_.size();
        in_.resize(old + kReadChunk);
        const long n = streamReceiveNow(stream_, in_.data() + old, kReadChunk);
        if (n > 0) {
            in_.resize(old + static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            continue;
        }
        in_.resize(old);
        if (n == kStreamWouldBlock) break;
        peerGone_ = true; // end of stream or a socket error
        break;
    }
}

class BatchScope {
public:
    explicit BatchScope(Connection& c) : c_(c) { c_.beginBatch(); }
    ~BatchScope() { c_.endBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    Connection& c_;
};

// The next whole message of `in_`, decoded into storage_; null when none is whole. A peer that breaks the
// protocol is taken for gone.
SIMCONNECT_RECV* StandInConnection::nextMessage() {
    if (in_.size() - inPos_ < simwire::kHeadSize) return nullptr;
    simwire::FrameHead head{};
    SIMCONNECT_RECV* message = nullptr;
    try {
        head = simwire::readHead(in_.data() + inPos_);
        if (in_.size() - inPos_ - simwire::kHeadSize < head.bodyLength) return nullptr;
        message = simwire::decodeMessage(head, in_.data() + inPos_ + simwire::kHeadSize, storage_);
    } catch (const simwire::WireError&) {
        peerGone_ = true;
        in_.clear();
        inPos_ = 0;
        return nullptr;
    }
    inPos_ += simwire::kHeadSize + head.bodyLength;
    if (modes_.longMessages) {
        // Bytes of a later version of the structure, which a reader must skip by the size.
        const std::size_t size = message->size;
        storage_.resize((size + kLongMessageExtra + 7) / 8);
        auto* bytes = reinterpret_cast<unsigned char*>(storage_.data());
        std::memset(bytes + size, 0xA5, kLongMessageExtra);
        message = reinterpret_cast<SIMCONNECT_RECV*>(bytes);
        message->size = static_cast<std::uint32_t>(size + kLongMessageExtra);
    }
    if (message->id == SIMCONNECT_RECV_ID_QUIT) {
        // The simulator said goodbye: nothing follows, and the closing stream is not announced again.
        connected_ = false;
        quitDelivered_ = true;
        in_.clear();
        inPos_ = 0;
    }
    return message;
}

// The quit message of a lost connection (every complete message has been delivered; a partial one is
// dropped).
SIMCONNECT_RECV* StandInConnection::endOfConnection() {
    connected_ = false;
    quitDelivered_ = true;
    in_.clear();
    inPos_ = 0;
    lostQuit_ = SIMCONNECT_RECV_QUIT{};
    lostQuit_.size = sizeof lostQuit_;
    lostQuit_.version = 0; // said by no server
    lostQuit_.id = SIMCONNECT_RECV_ID_QUIT;
    return &lostQuit_;
}

HRESULT StandInConnection::callDispatch(DispatchProc proc, void* context) {
    const auto held = hold();
    if (quitDelivered_) return SIMCONNECT_E_NOT_CONNECTED;
    BatchScope batch(*this);
    readAvailable();
    while (SIMCONNECT_RECV* message = nextMessage()) {
        proc(message, message->size, context);
        if (quitDelivered_ || modes_.oneMessage) return SIMCONNECT_OK;
    }
    if (peerGone_) {
        SIMCONNECT_RECV* quit = endOfConnection();
        proc(quit, quit->size, context);
    }
    return SIMCONNECT_OK;
}

HRESULT StandInConnection::getNextDispatch(SIMCONNECT_RECV** data, std::uint32_t* size) {
    const auto held = hold();
    if (quitDelivered_) return SIMCONNECT_E_NOT_CONNECTED;
    if (handedOne_) {
        // The one-message mode: after a message the library has nothing ready for one call, however
        // much has arrived.
        handedOne_ = false;
        return SIMCONNECT_E_FAIL;
    }
    if (!messageBuffered()) readAvailable();
    SIMCONNECT_RECV* message = nextMessage();
    if (message == nullptr) {
        if (!peerGone_) return SIMCONNECT_E_FAIL; // nothing waits
        message = endOfConnection();
    }
    handedOne_ = modes_.oneMessage;
    *data = message;
    *size = message->size;
    return SIMCONNECT_OK;
}

// Whether a whole message waits in `in_` (left there by a handler's exception). A broken head counts:
// the dispatch ends the connection on it.
bool StandInConnection::messageBuffered() const {
    const std::size_t left = in_.size() - inPos_;
    if (left < simwire::kHeadSize) return false;
    try {
        return left - simwire::kHeadSize >= simwire::readHead(in_.data() + inPos_).bodyLength;
    } catch (const simwire::WireError&) {
        return true;
    }
}

HRESULT StandInConnection::waitForMessage(std::uint32_t milliseconds) {
    if (peerGone_ || quitDelivered_ || messageBuffered()) return SIMCONNECT_OK;
    return streamWaitReadable(stream_, static_cast<long>(milliseconds)) ? SIMCONNECT_OK : SIMCONNECT_S_FALSE;
}

} // namespace

Connection* openStandIn(const char* name, const char* address, HRESULT& result) {
    std::string_view where;
    if (address != nullptr && *address != '\0')
        where = address;
    else if (const char* env = std::getenv(kSimConnectAddressEnv); env != nullptr)
        where = env;
    std::string host;
    std::uint16_t port = 0;
    splitAddress(where, host, port);
    const StreamHandle stream = streamConnect(host, port);
    if (stream == kNoStream) {
        result = SIMCONNECT_E_FAIL;
        return nullptr;
    }
    auto* c = new StandInConnection(stream);
    if (SimConnect_Failed(c->open(name))) {
        delete c;
        result = SIMCONNECT_E_FAIL;
        return nullptr;
    }
    result = SIMCONNECT_OK;
    return c;
}

} // namespace skyloom::simconnect
