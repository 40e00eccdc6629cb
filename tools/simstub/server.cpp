#include "tools/simstub/world.h"

#include "platform/simconnect/simconnect.h"
#include "platform/testing/wire_server.h"

#include "platform/net/socket.h"
#include "platform/testing/socket.h"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

namespace skyloom::simstub {

using simwire::Call;

// ---- life cycle -------------------------------------------------------------------------------------------

SimStub::SimStub(Options options) : options_(std::move(options)), world_(std::make_unique<World>(options_)) {}

// stop joins the server thread and closes every socket, so the thread never outlives the members
// it reads.
SimStub::~SimStub() {
    stop();
}

namespace {

// The Winsock code of the last failure in words, for the stand-in's error texts.
std::string lastSocketError() {
    return fmt::format("error {}", net::lastError());
}

} // namespace

void SimStub::start() {
    // A second start while the thread runs returns at once.
    if (thread_.joinable()) return;
    net::startup();
    // fail closes whichever sockets were opened, undoes net::startup and throws, so a failed start
    // leaves thread_ not joinable and start may be tried again.
    const auto fail = [this](const std::string& why) {
        for (net::SocketHandle* s : {&listenSocket_, &wakeSocket_}) {
            if (*s != net::invalidSocket) net::closeSocket(*s);
            *s = net::invalidSocket;
        }
        net::cleanup();
        throw std::runtime_error(why);
    };
    net::Address address;
    if (net::resolve(options_.bindAddress, std::to_string(options_.port), true, address) != 0)
        fail(fmt::format("bad bind address {}", options_.bindAddress));
    listenSocket_ = net::openTcpSocket();
    if (listenSocket_ == net::invalidSocket) fail(fmt::format("socket failed: {}", lastSocketError()));
    net::setReuseAddress(listenSocket_, true);
    if (net::bindTo(listenSocket_, address) != 0 || net::listenOn(listenSocket_) != 0 ||
        net::setBlocking(listenSocket_, false) != 0)
        fail(fmt::format("Bind failed at port {} with {}", options_.port, lastSocketError()));
    // Read back from the socket so that address() reports the port in use, also when the system
    // chose it.
    port_ = net::localPort(listenSocket_);
    // The server thread's wake-up: a datagram this socket sends to itself on loopback.
    wakeSocket_ = net::openUdpSocket();
    net::Address self;
    // Bound to port 0 and then connected to its own port, each send on this socket arrives back on
    // it, and waitForAny sees it as readable.
    if (wakeSocket_ == net::invalidSocket || net::bindIpv4(wakeSocket_, true, 0) != 0 ||
        net::resolve("127.0.0.1", std::to_string(net::localPort(wakeSocket_)), false, self) != 0 ||
        net::connectTo(wakeSocket_, self) != 0 || net::setBlocking(wakeSocket_, false) != 0)
        fail(fmt::format("wake-up socket failed: {}", lastSocketError()));
    // Cleared before the thread starts, so a start after a stop runs again.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SimStub::stop() {
    // stopping_ is set under the lock, and wake breaks the thread out of waitForAny; run checks
    // stopping_ both before and after waiting, so it returns on either side.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    // Sockets are closed here directly, not through closeClient, so no removal events are sent and
    // owned AI objects stay in the world.
    for (auto& c : clients_)
        net::closeSocket(c->socket);
    clients_.clear();
    net::closeSocket(listenSocket_);
    net::closeSocket(wakeSocket_);
    listenSocket_ = wakeSocket_ = net::invalidSocket;
    net::cleanup();
}

std::string SimStub::address() const {
    return fmt::format("127.0.0.1:{}", port_);
}

void SimStub::wake() const {
    // Needs no lock: it touches only wakeSocket_, and sendTo calls it with mutex_ held.
    if (wakeSocket_ == net::invalidSocket) return;
    net::sendBytes(wakeSocket_, std::string_view("\1", 1)); // a full queue already wakes the thread
}

void SimStub::changed() {
    // Every change of state goes through here with mutex_ held, which is the same lock waitUntil
    // reads version_ under.
    ++version_;
    changedCv_.notify_all();
}

// ---- server thread ----------------------------------------------------------------------------------------

void SimStub::run() {
    // realClock lets tests pace the thread's real-time stepping with their own clock.
    const auto clockNow = [this] {
        return options_.realClock ? options_.realClock() : std::chrono::steady_clock::now();
    };
    auto last = clockNow();
    // Simulator time of the last state-file write, so the file is written at most once per
    // simulated second.
    std::chrono::nanoseconds lastStateWrite{0}; // simulator time
    std::vector<net::SocketWait> waits;
    std::vector<Client*> polled;
    {
        std::lock_guard lock(mutex_);
        serverThread_ = std::this_thread::get_id();
    }
    for (;;) {
        // -1 waits without limit: without realTime the thread wakes only for socket activity or
        // wake().
        std::chrono::milliseconds timeout{-1};
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            waits.clear();
            polled.clear();
            // The order fixes the indices: waits[0] is the listener, waits[1] the wake socket and
            // waits[i + 2] belongs to polled[i]. Write readiness is asked only for clients with
            // output queued.
            waits.push_back({listenSocket_, true, false});
            waits.push_back({wakeSocket_, true, false});
            for (auto& c : clients_) {
                waits.push_back({c->socket, true, !c->out.empty()});
                polled.push_back(c.get());
            }
            if (options_.realTime) {
                // The timeout is half a frame of wall time, clamped to 1..100 ms. Example: fps 30
                // and timeScale 2 give 33.3 / 2 = 16.7 ms frames and an 8 ms wait; fps 0 counts as
                // 100 ms frames, a 50 ms wait at timeScale 1.
                const double frameMs =
                    (options_.fps > 0 ? 1000.0 / options_.fps : 100.0) / options_.timeScale;
                timeout = std::chrono::milliseconds(std::clamp(static_cast<int>(frameMs / 2), 1, 100));
            }
        }
        // Waiting happens without the lock, so other threads can queue messages and change the
        // world meanwhile.
        net::waitForAny(waits, timeout);

        std::unique_lock lock(mutex_);
        // The lock was free during the wait, so stop may have been asked in between.
        if (stopping_) return;
        std::string stateText;
        if (waits[1].readable) {
            char buf[256];
            // Every wake-up datagram is drained so the socket stops reporting readable; their
            // content does not matter.
            while (net::receive(wakeSocket_, buf, sizeof buf) > 0) {
            }
        }
        if (waits[0].readable) acceptClients();
        // polled is the snapshot taken before waiting: clients accepted in this pass are not in it
        // and are read on the next pass, and no client is erased before the retire loop below.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Client& c = *polled[i];
            if (c.dead || c.dropRequested) continue;
            if (waits[i + 2].readable) readClient(c);
        }
        if (options_.realTime) {
            const auto now = clockNow();
            // Elapsed wall time times timeScale becomes simulator time. Example: 200 ms of wall
            // time at timeScale 0.5 advances the simulation 100 ms.
            advanceLocked(
                std::chrono::duration_cast<std::chrono::nanoseconds>((now - last) * options_.timeScale),
                true);
            last = now;
            if (!options_.stateFile.empty() && simTime_ - lastStateWrite >= std::chrono::seconds(1)) {
                lastStateWrite = simTime_;
                // The state is rendered under the lock, but written to disk only after unlocking,
                // below.
                stateText = stateJsonLocked().dump(2) + "\n";
            }
        }
        // Write what is queued, then retire finished connections.
        bool sent = false;
        for (auto& c : clients_) {
            while (!c->dead && !c->out.empty()) {
                // sendBytes may take only part of out; the sent prefix is erased and the loop
                // tries again until the socket would block.
                const long n = net::sendBytes(c->socket, c->out);
                if (n > 0) {
                    sent = true;
                    c->out.erase(0, static_cast<std::size_t>(n));
                } else {
                    // On would-block or n == 0 the rest stays queued for a later pass, when waits
                    // asks for write readiness.
                    if (n < 0 && net::lastError() != net::wsaWouldBlock) {
                        // The client is gone, but the calls it sent before still count: what is left
                        // to read is handled before the connection is retired (nothing more is sent).
                        c->writeFailed = true;
                        c->out.clear();
                        readClient(*c);
                        c->dead = true;
                    }
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < clients_.size();) {
            Client& c = *clients_[i];
            // dead and dropRequested close the connection in this pass, after the write loop above
            // has had one try at its queue; closeAfterFlush waits until out is empty.
            if (c.dead || c.dropRequested || (c.closeAfterFlush && c.out.empty())) {
                // i is not advanced here because the next client has moved into slot i.
                closeClient(c); // erases clients_[i]
            } else {
                ++i;
            }
        }
        const bool notify = sent && options_.onSent;
        // The lock is taken again at the top of the next pass.
        if (notify || !stateText.empty()) lock.unlock(); // neither the reader nor the disk holds up clients
        if (notify) options_.onSent();
        if (!stateText.empty()) {
            try {
                writeAtomically(options_.stateFile, stateText);
            } catch (const std::exception& e) {
                // A failed state write is only reported; the thread keeps serving clients.
                fmt::print(stderr, "skyloom-simstub: {}\n", e.what());
            }
        }
    }
}

void SimStub::acceptClients() {
    for (;;) {
        // The listener is non-blocking, so this accepts every pending connection and stops at the
        // first invalid socket.
        const net::SocketHandle socket = net::acceptClient(listenSocket_);
        if (socket == net::invalidSocket) return;
        // Neither a receive nor a send waits on the server thread: it waits for all sockets at once.
        net::setBlocking(socket, false);
        net::setNoDelay(socket, true);
        auto c = std::make_unique<Client>();
        c->socket = socket;
        // Ids grow with each connection and each test stream; AI objects store the id as their
        // owner.
        c->id = nextClientId_++;
        clients_.push_back(std::move(c));
        changed();
    }
}

void SimStub::readClient(Client& c) {
    char buf[64 * 1024];
    bool ended = false; // end of stream or a reset: the connection closes once the frames read are handled
    for (;;) {
        // Reads until the socket would block, appending all to in, so a frame split across reads
        // is joined again.
        const long n = net::receive(c.socket, buf, sizeof buf);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // n == 0 is an orderly close; any error other than would-block ends the stream too.
        if (n == 0 || net::lastError() != net::wsaWouldBlock) ended = true;
        break;
    }
    // Frames already received are handled even when the stream ended, so calls sent just before a
    // close still take effect.
    handleFrames(c);
    if (ended) c.dead = true;
    changed();
}

std::string SimStub::handleStreamForTests(std::string_view bytes) {
    // A socketless client that is not in clients_: the frames' replies collect in its out, which
    // is returned whole.
    std::lock_guard lock(mutex_);
    Client c;
    c.id = nextClientId_++;
    c.in.assign(bytes);
    handleFrames(c);
    changed();
    return std::move(c.out);
}

void SimStub::handleFrames(Client& c) {
    // pos marks the end of the last whole frame handled; bytes after it stay in in for the next
    // read.
    std::size_t pos = 0;
    try {
        // A frame is handled only when its head and whole body are buffered; a partial one waits
        // for more bytes. A handler that marks the client dead stops the loop.
        while (!c.dead && c.in.size() - pos >= simwire::kHeadSize) {
            const auto head = simwire::readHead(c.in.data() + pos);
            if (c.in.size() - pos - simwire::kHeadSize < head.bodyLength) break;
            handleFrame(c, head.kind, head.packetId, c.in.data() + pos + simwire::kHeadSize, head.bodyLength);
            pos += simwire::kHeadSize + head.bodyLength;
        }
    } catch (const simwire::WireError& e) {
        fmt::print(stderr, "skyloom-simstub: client {}: {}\n", c.id, e.what());
        // A malformed head ends the connection; frames handled before it stay handled and their
        // bytes are still dropped below.
        c.dead = true;
    }
    c.in.erase(0, pos);
}

void SimStub::closeClient(Client& c) {
    net::closeSocket(c.socket);
    c.dead = true;
    const int owner = c.id;
    // AI objects go with the client that created them.
    std::vector<std::uint32_t> owned;
    for (const auto& [id, o] : world_->objects)
        if (o.owner == owner) owned.push_back(id);
    // Ids are gathered first because finishRemovalLocked removes entries from world_->objects,
    // which would break the loop over it.
    for (auto id : owned)
        finishRemovalLocked(id, RemovalCause::Disconnect);
    // c refers into clients_ and must not be used after this erase.
    std::erase_if(clients_, [&](const std::unique_ptr<Client>& p) { return p.get() == &c; });
    changed();
}

// ---- sending ----------------------------------------------------------------------------------------------

void SimStub::sendTo(Client& c, const SIMCONNECT_RECV& message) {
    // Messages to a connection that is closing or whose writes failed are dropped.
    if (c.dead || c.dropRequested || c.closeAfterFlush || c.writeFailed) return;
    simwire::encodeMessage(c.out, message, simwire::kProtocolVersion);
    // On the server thread the write loop later in the same pass sends the queue; any other thread
    // must wake it.
    if (std::this_thread::get_id() != serverThread_) wake();
}

void SimStub::sendException(Client& c, std::uint32_t code, std::uint32_t packetId, std::uint32_t index) {
    SIMCONNECT_RECV_EXCEPTION m{};
    m.id = SIMCONNECT_RECV_ID_EXCEPTION;
    m.exception = code;
    m.sendId = packetId;
    m.index = index;
    sendTo(c, m);
}

void SimStub::sendSystemEvent(const std::string& name, std::uint32_t data) {
    // Only clients subscribed to the event name get it, each under the event id from its own
    // subscription.
    for (auto& c : clients_) {
        const auto it = c->systemEvents.find(name);
        if (it == c->systemEvents.end()) continue;
        SIMCONNECT_RECV_EVENT m{};
        m.id = SIMCONNECT_RECV_ID_EVENT;
        m.eventId = it->second;
        m.data = data;
        sendTo(*c, m);
    }
}

std::uint32_t SimStub::objectTypeOf(const std::string& title) const {
    // Helicopter only when the option is on and the title is listed; every other title is an
    // aircraft.
    return options_.rotorcraftAsHelicopter && options_.rotorcraftTitles.contains(title)
               ? SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER
               : SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
}

void SimStub::sendAddRemove(const std::string& name, std::uint32_t objectId, std::uint32_t objectType) {
    for (auto& c : clients_) {
        const auto it = c->systemEvents.find(name);
        if (it == c->systemEvents.end()) continue;
        SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE m{};
        m.id = SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE;
        m.eventId = it->second;
        m.data = objectId;
        m.objectType = objectType;
        sendTo(*c, m);
    }
}

// ---- calls ------------------------------------------------------------------------------------------------

const std::map<std::uint32_t, SimStub::Handler>& SimStub::handlers() {
    // Built once on first use; each entry maps a call kind to the member handler called with the
    // client, a reader over the body and the packet id.
    static const std::map<std::uint32_t, Handler> table{
        {static_cast<std::uint32_t>(Call::Open), &SimStub::onOpen},
        {static_cast<std::uint32_t>(Call::Close), &SimStub::onClose},
        {static_cast<std::uint32_t>(Call::SubscribeToSystemEvent), &SimStub::onSubscribeToSystemEvent},
        {static_cast<std::uint32_t>(Call::AddToDataDefinition), &SimStub::onAddToDataDefinition},
        {static_cast<std::uint32_t>(Call::MapClientEventToSimEvent), &SimStub::onMapClientEventToSimEvent},
        {static_cast<std::uint32_t>(Call::AddClientEventToNotificationGroup),
         &SimStub::onAddClientEventToNotificationGroup},
        {static_cast<std::uint32_t>(Call::SetNotificationGroupPriority),
         &SimStub::onSetNotificationGroupPriority},
        {static_cast<std::uint32_t>(Call::RequestDataOnSimObject), &SimStub::onRequestDataOnSimObject},
        {static_cast<std::uint32_t>(Call::RequestDataOnSimObjectType),
         &SimStub::onRequestDataOnSimObjectType},
        {static_cast<std::uint32_t>(Call::SetDataOnSimObject), &SimStub::onSetDataOnSimObject},
        {static_cast<std::uint32_t>(Call::TransmitClientEvent), &SimStub::onTransmitClientEvent},
        {static_cast<std::uint32_t>(Call::AICreateNonATCAircraft), &SimStub::onAICreateNonATCAircraft},
        {static_cast<std::uint32_t>(Call::AIRemoveObject), &SimStub::onAIRemoveObject},
        {static_cast<std::uint32_t>(Call::AIReleaseControl), &SimStub::onAIReleaseControl},
        {static_cast<std::uint32_t>(Call::AISetAircraftFlightPlan), &SimStub::onAISetAircraftFlightPlan},
    };
    return table;
}

void SimStub::logCall(std::string line) {
    calls_.push_back(std::move(line));
    // The log keeps the newest kCallLogLimit lines, dropping the oldest.
    if (calls_.size() > protocol::kCallLogLimit) calls_.pop_front();
}

void SimStub::handleFrame(Client& c, std::uint32_t kind, std::uint32_t packetId, const char* body,
                          std::size_t size) {
    const std::string name(simwire::callName(kind));
    if (name.empty()) {
        sendException(c, SIMCONNECT_EXCEPTION_ERROR, packetId, 0);
        return;
    }
    // Counted before faults and handlers, so refused and unsupported calls count too.
    ++callCounts_[name];
    const auto fault = faults_.find(name);
    // Open and Close are never refused. Each refusal uses up one of the fault's count. Example: a
    // count of 2 refuses the next two calls of that name and lets the third through.
    if (fault != faults_.end() && kind != static_cast<std::uint32_t>(Call::Open) &&
        kind != static_cast<std::uint32_t>(Call::Close)) {
        logCall(name + " (refused)");
        sendException(c, fault->second.first, packetId, 0);
        if (--fault->second.second == 0) faults_.erase(fault);
        return;
    }
    const auto handler = handlers().find(kind);
    if (handler == handlers().end()) { // a call the protocol names but the stand-in does not carry out
        sendException(c, SIMCONNECT_EXCEPTION_ERROR, packetId, 0);
        return;
    }
    // A body shorter than what the handler reads raises WireError, answered with
    // INVALID_DATA_SIZE; the connection stays open.
    try {
        simwire::Reader r(body, size);
        (this->*handler->second)(c, r, packetId);
    } catch (const simwire::WireError&) {
        sendException(c, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, packetId, 0);
    }
}

} // namespace skyloom::simstub
