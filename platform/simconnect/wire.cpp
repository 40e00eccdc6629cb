/*
 * Encodes client request frames into a caller's string and decodes server frames into
 * SIMCONNECT_RECV structures. Writer appends a head with begin, then fields, and finish patches in
 * the body length; Reader walks a body and throws WireError when a field would run past its end.
 * The decoding order is readHead on the first kHeadSize bytes, then reading head.bodyLength body
 * bytes, then decodeMessage, which picks a structure by kind and fills it through a Reader.
 * Messages are built in caller-owned 64-bit words, so they are 8-byte aligned, and a returned
 * pointer stays valid only until that storage is reassigned by the next decode.
 */
#include "platform/simconnect/wire.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace skyloom::simwire {

namespace {

// Byte i holds bits 8i to 8i+7, least significant first: 0x01020304 is written as 04 03 02 01.
void putLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t getLe32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

std::uint64_t getLe64(const char* p) {
    // The low word comes first, matching Writer::i64.
    return static_cast<std::uint64_t>(getLe32(p)) | (static_cast<std::uint64_t>(getLe32(p + 4)) << 32);
}

void copyText(char* dest, std::size_t capacity, const std::string& s) {
    // Copies at most capacity - 1 bytes and zero-fills the rest, so dest always ends in a NUL;
    // capacity 4 with "abcdef" gives "abc\0". capacity must be at least 1.
    const std::size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(dest, s.data(), n);
    std::memset(dest + n, 0, capacity - n);
}

template <typename T> T* allocate(std::vector<std::uint64_t>& storage, std::size_t extra = 0) {
    const std::size_t bytes = sizeof(T) + extra;
    // Rounds up to whole 8-byte words and zeroes them, so fields not read from the body stay 0; 20
    // bytes take 3 words, but size records the exact 20. Reassigning may move the buffer, which
    // invalidates any earlier message built in it.
    storage.assign((bytes + 7) / 8, 0);
    auto* m = reinterpret_cast<T*>(storage.data());
    m->size = static_cast<std::uint32_t>(bytes);
    return m;
}

// A data message whose block of `block` bytes starts at the documented offset; its size says where the
// block ends.
SIMCONNECT_RECV_SIMOBJECT_DATA* allocateData(std::vector<std::uint64_t>& storage, std::size_t block) {
    const std::size_t bytes = SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + block;
    // The buffer is never smaller than the structure, so every named field can be written even
    // when kDataOffset + block is smaller, as with an empty block; size still says kDataOffset +
    // block.
    storage.assign((std::max(bytes, sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA)) + 7) / 8, 0);
    auto* m = reinterpret_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(storage.data());
    m->size = static_cast<std::uint32_t>(bytes);
    return m;
}

} // namespace

void Writer::begin(std::uint32_t kind, std::uint32_t packetId) {
    // start_ marks where this frame begins, so several frames can share out_ and finish patches
    // the right one.
    start_ = out_.size();
    // The length slot at +0 stays zero until finish.
    out_.resize(start_ + kHeadSize);
    putLe32(out_.data() + start_ + 4, kind);
    putLe32(out_.data() + start_ + 8, packetId);
}

void Writer::finish() {
    // The length counts the body only, not the 12-byte head. finish must come after the last field
    // and before the next begin, which moves start_.
    putLe32(out_.data() + start_, static_cast<std::uint32_t>(out_.size() - start_ - kHeadSize));
}

void Writer::u32(std::uint32_t v) {
    char b[4];
    putLe32(b, v);
    out_.append(b, 4);
}

void Writer::i64(std::int64_t v) {
    // Two's-complement bits, low word first.
    const auto u = static_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(u));
    u32(static_cast<std::uint32_t>(u >> 32));
}

void Writer::f32(float v) {
    u32(std::bit_cast<std::uint32_t>(v));
}
void Writer::f64(double v) {
    i64(std::bit_cast<std::int64_t>(v));
}

void Writer::text(std::string_view s) {
    block(s.data(), s.size());
}

void Writer::block(const void* data, std::size_t size) {
    // The length prefix is followed by the bytes with no terminator; an empty block is just four
    // zero bytes.
    u32(static_cast<std::uint32_t>(size));
    if (size > 0) out_.append(static_cast<const char*>(data), size);
}

const char* Reader::take(std::size_t n) {
    // The remaining count is checked before advancing, so p_ never passes end_ and a short frame
    // throws instead of being read past.
    if (static_cast<std::size_t>(end_ - p_) < n) throw WireError("frame too short");
    const char* p = p_;
    p_ += n;
    return p;
}

std::uint32_t Reader::u32() {
    return getLe32(take(4));
}
float Reader::f32() {
    return std::bit_cast<float>(u32());
}
double Reader::f64() {
    return std::bit_cast<double>(getLe64(take(8)));
}

std::string Reader::text() {
    return block();
}

std::string Reader::block() {
    const std::uint32_t n = u32();
    // A length taken from the frame goes through take, so one larger than what is left throws
    // rather than over-reading.
    const char* p = take(n);
    return std::string(p, n);
}

FrameHead readHead(const char* data) {
    // data must hold at least kHeadSize bytes; only the body length is checked here, against
    // kMaxBody.
    FrameHead h{getLe32(data), getLe32(data + 4), getLe32(data + 8)};
    if (h.bodyLength > kMaxBody)
        throw WireError("frame of " + std::to_string(h.bodyLength) + " bytes is too long");
    return h;
}

SIMCONNECT_RECV* decodeMessage(const FrameHead& head, const char* body, std::vector<std::uint64_t>& storage) {
    const std::uint32_t kind = head.kind;
    Reader r(body, head.bodyLength);
    SIMCONNECT_RECV* result = nullptr;
    switch (kind) {
    case SIMCONNECT_RECV_ID_EXCEPTION: {
        // Fields are read in declaration order. If a read throws, storage has already been resized
        // but no message is returned.
        auto* m = allocate<SIMCONNECT_RECV_EXCEPTION>(storage);
        m->exception = r.u32();
        m->sendId = r.u32();
        m->index = r.u32();
        result = m;
        break;
    }
    case SIMCONNECT_RECV_ID_OPEN: {
        auto* m = allocate<SIMCONNECT_RECV_OPEN>(storage);
        copyText(m->applicationName, sizeof m->applicationName, r.text());
        m->applicationVersionMajor = r.u32();
        m->applicationVersionMinor = r.u32();
        m->applicationBuildMajor = r.u32();
        m->applicationBuildMinor = r.u32();
        m->simConnectVersionMajor = r.u32();
        m->simConnectVersionMinor = r.u32();
        m->simConnectBuildMajor = r.u32();
        m->simConnectBuildMinor = r.u32();
        m->reserved1 = r.u32();
        m->reserved2 = r.u32();
        result = m;
        break;
    }
    case SIMCONNECT_RECV_ID_QUIT:
        result = allocate<SIMCONNECT_RECV_QUIT>(storage);
        break;
    case SIMCONNECT_RECV_ID_EVENT:
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
    case SIMCONNECT_RECV_ID_EVENT_FILENAME:
    case SIMCONNECT_RECV_ID_EVENT_FRAME: {
        SIMCONNECT_RECV_EVENT* e = nullptr;
        // Each event kind is allocated at its own size and filled through the shared
        // SIMCONNECT_RECV_EVENT fields; the kind-specific fields follow through a downcast.
        if (kind == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE)
            e = allocate<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(storage);
        else if (kind == SIMCONNECT_RECV_ID_EVENT_FILENAME)
            e = allocate<SIMCONNECT_RECV_EVENT_FILENAME>(storage);
        else if (kind == SIMCONNECT_RECV_ID_EVENT_FRAME)
            e = allocate<SIMCONNECT_RECV_EVENT_FRAME>(storage);
        else
            e = allocate<SIMCONNECT_RECV_EVENT>(storage);
        e->groupId = r.u32();
        e->eventId = r.u32();
        e->data = r.u32();
        if (kind == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE) {
            auto* a = static_cast<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE*>(e);
            a->objectType = r.u32();
        } else if (kind == SIMCONNECT_RECV_ID_EVENT_FILENAME) {
            auto* f = static_cast<SIMCONNECT_RECV_EVENT_FILENAME*>(e);
            copyText(f->fileName, sizeof f->fileName, r.text());
            f->flags = r.u32();
        } else if (kind == SIMCONNECT_RECV_ID_EVENT_FRAME) {
            auto* f = static_cast<SIMCONNECT_RECV_EVENT_FRAME*>(e);
            f->frameRate = r.f32();
            f->simSpeed = r.f32();
        }
        result = e;
        break;
    }
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: {
        // These go into locals first because the data block's size, which allocateData needs, is
        // known only once the block has been read.
        const std::uint32_t requestId = r.u32();
        const std::uint32_t objectId = r.u32();
        const std::uint32_t defineId = r.u32();
        const std::uint32_t flags = r.u32();
        const std::uint32_t entryNumber = r.u32();
        const std::uint32_t outOf = r.u32();
        const std::uint32_t defineCount = r.u32();
        const std::string data = r.block();
        auto* m = allocateData(storage, data.size());
        m->requestId = requestId;
        m->objectId = objectId;
        m->defineId = defineId;
        m->flags = flags;
        m->entryNumber = entryNumber;
        m->outOf = outOf;
        m->defineCount = defineCount;
        // For an empty block the copy is skipped and only the head and fields are set.
        if (!data.empty()) std::memcpy(m->data(), data.data(), data.size());
        result = m;
        break;
    }
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: {
        auto* m = allocate<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(storage);
        m->requestId = r.u32();
        m->objectId = r.u32();
        result = m;
        break;
    }
    default: {
        // An id this client does not know: delivered as a bare head, so that the caller can log it.
        result = allocate<SIMCONNECT_RECV>(storage);
        break;
    }
    }
    // Set for every kind, including the bare head of an unknown one; in server frames the head's
    // packet id carries the server's version.
    result->id = kind;
    result->version = head.packetId;
    return result;
}

} // namespace skyloom::simwire
