/*
 * Encodes the messages of the simulated cable and reads them back from a framed stream, with every
 * integer written least significant byte first at its own width. writeMessage builds a message's
 * fixed fields with encodeHead and sends them, followed by its transfer bytes, as one frame.
 * decode parses a whole received body for every type except Complete. Completions are read in two
 * steps instead: readCompletionHead takes the frame's length and fixed fields, then
 * readCompletionBytes must be called next to take exactly inLength bytes, so that the stream stays
 * at the start of the following frame.
 */
#include "platform/usb/sim_cable.h"

#include <algorithm>
#include <cerrno>

namespace plat::detail::cable {
namespace {

// Appends sizeof(T) bytes, least significant first; for example, put(std::uint16_t{0x1234})
// appends 0x34 and then 0x12.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    template <class T>
    void put(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }

  private:
    std::vector<std::uint8_t>& out_;
};

// Reads integers in the order Writer puts them. A get that would run past the end returns false
// and leaves the position alone. in_ is a reference, so a Reader must not outlive the bytes it
// reads.
class Reader {
  public:
    explicit Reader(const SharedBytes& in) : in_(in) {}
    template <class T>
    bool get(T& value) {
        if (in_.size() - pos_ < sizeof(T)) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    // What is left, sharing the body.
    SharedBytes rest() {
        SharedBytes r = in_.part(pos_, in_.size() - pos_);
        // Moving to the end makes atEnd true afterwards.
        pos_ = in_.size();
        return r;
    }
    bool atEnd() const { return pos_ == in_.size(); }

  private:
    const SharedBytes& in_;
    std::size_t pos_ = 0;
};

bool validStatus(std::uint8_t s) {
    // Status bytes from 0 up to Cancelled's value pass; any larger byte is refused before it is
    // cast to UsbStatus.
    return s <= static_cast<std::uint8_t>(UsbStatus::Cancelled);
}

// The fixed fields; the transfer bytes that end the body come after them.
std::vector<std::uint8_t> encodeHead(const Message& m, std::span<const std::uint8_t>& payload) {
    std::vector<std::uint8_t> head;
    Writer w(head);
    // Cleared so that Open, OpenReply and Cancel send no trailing bytes.
    payload = {};
    w.put(static_cast<std::uint8_t>(m.type));
    switch (m.type) {
        case Type::Open:
            w.put(m.version);
            break;
        case Type::OpenReply:
            w.put(static_cast<std::uint8_t>(m.result.status));
            break;
        case Type::Submit:
            w.put(m.id);
            w.put(static_cast<std::uint8_t>(m.transfer.op));
            w.put(static_cast<std::uint8_t>(m.transfer.pipe));
            w.put(m.transfer.setup.requestType);
            w.put(m.transfer.setup.request);
            w.put(m.transfer.setup.value);
            w.put(m.transfer.setup.index);
            w.put(m.transfer.setup.length);
            w.put(m.transfer.inLength);
            // Points into the message without copying it, so m must stay alive until the frame is
            // sent.
            payload = m.transfer.out;
            break;
        case Type::Cancel:
            w.put(m.id);
            break;
        case Type::Complete:
            w.put(m.id);
            w.put(static_cast<std::uint8_t>(m.result.status));
            w.put(m.result.transferred);
            payload = m.result.in.span();
            break;
    }
    return head;
}

}  // namespace

std::optional<Message> decode(const SharedBytes& body) {
    Reader r(body);
    Message m;
    std::uint8_t type = 0, a = 0, b = 0;
    if (!r.get(type)) return std::nullopt;
    // An unknown type byte matches no case and reaches the final return, which refuses it.
    m.type = static_cast<Type>(type);
    switch (m.type) {
        case Type::Open:
            if (!r.get(m.version) || !r.atEnd()) return std::nullopt;
            return m;
        case Type::OpenReply:
            if (!r.get(a) || !validStatus(a) || !r.atEnd()) return std::nullopt;
            m.result.status = static_cast<UsbStatus>(a);
            return m;
        case Type::Submit: {
            UsbSetup& s = m.transfer.setup;
            // A body too short for any field fails here. The out bytes are whatever follows the
            // fields, possibly none.
            if (!r.get(m.id) || !r.get(a) || !r.get(b) || !r.get(s.requestType) || !r.get(s.request) ||
                !r.get(s.value) || !r.get(s.index) || !r.get(s.length) || !r.get(m.transfer.inLength))
                return std::nullopt;
            if (a > static_cast<std::uint8_t>(UsbOp::AbortPipe) ||
                b > static_cast<std::uint8_t>(UsbPipe::InterruptIn))
                return std::nullopt;
            // The in length a transfer asks for is bounded by the same limit as a body.
            if (m.transfer.inLength > kMaxBody) return std::nullopt;
            m.transfer.op = static_cast<UsbOp>(a);
            m.transfer.pipe = static_cast<UsbPipe>(b);
            m.transfer.out = r.rest().toVector();
            return m;
        }
        case Type::Cancel:
            if (!r.get(m.id) || !r.atEnd()) return std::nullopt;
            return m;
        case Type::Complete:
            return std::nullopt;  // received field by field (readCompletionHead), never as a whole body
    }
    return std::nullopt;
}

int readBody(UnixConnection& connection, SharedBytes& body) {
    ReceivedFrame frame;
    if (int err = connection.receiveFrame(FrameLimits{kMaxBody, 0}, frame)) return err;
    // An empty frame has no type byte, so it is refused as a protocol error.
    if (frame.size() == 0) return EPROTO;
    // The body shares the frame's storage through its owner instead of copying it.
    body = SharedBytes(frame.owner(), frame.bytes());
    return 0;
}

namespace {

// 0 once `bytes` are filled; EPIPE when the stream ends before the first byte, EPROTO after it.
int receiveExactly(UnixConnection& connection, std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        std::size_t got = 0;
        if (const int err = connection.receive(bytes.subspan(filled), got)) return err;
        // A receive of zero bytes means the stream ended. Before the first byte that is a clean
        // end; after it, the message was cut.
        if (got == 0) return filled == 0 ? EPIPE : EPROTO;
        filled += got;
    }
    return 0;
}

}  // namespace

int readCompletionHead(UnixConnection& connection, CompletionHead& head) {
    // The frame's length, then type, id, status and transferred.
    constexpr std::size_t kFields = 1 + 8 + 1 + 4;
    std::uint8_t bytes[4 + kFields];
    if (const int err = receiveExactly(connection, std::span(bytes, 4))) return err;
    const SharedBytes prefix(nullptr, std::span(bytes, 4));
    std::uint32_t length = 0;
    Reader(prefix).get(length);
    // The length counts the fixed fields plus the in bytes. For example, a length of 14 + 512
    // gives an inLength of 512, and anything under 14 cannot hold the fields.
    if (length < kFields || length > kMaxBody) return EPROTO;
    if (const int err = receiveExactly(connection, std::span(bytes + 4, kFields)))
        return err == EPIPE ? EPROTO : err;
    const SharedBytes fields(nullptr, std::span(bytes + 4, kFields));
    Reader r(fields);  // all kFields bytes are there, so every get succeeds
    std::uint8_t type = 0, status = 0;
    r.get(type);
    r.get(head.id);
    r.get(status);
    r.get(head.transferred);
    if (type != static_cast<std::uint8_t>(Type::Complete) || !validStatus(status)) return EPROTO;
    head.status = static_cast<UsbStatus>(status);
    head.inLength = length - static_cast<std::uint32_t>(kFields);
    return 0;
}

int readCompletionBytes(UnixConnection& connection, std::uint32_t inLength, std::span<std::uint8_t> landing,
                        SharedBytes& in) {
    // Inside a frame, every end of stream is a cut frame.
    const auto fail = [](int err) { return err == EPIPE ? EPROTO : err; };
    if (landing.empty()) {
        std::vector<std::uint8_t> own(inLength);
        if (const int err = receiveExactly(connection, own)) return fail(err);
        in = SharedBytes(std::move(own));
        return 0;
    }
    // Only as many bytes as the landing holds go into it, and the rest are received and dropped.
    // For example, an inLength of 6000 into a 4096-byte landing keeps 4096 and drains 1904,
    // leaving the stream at the next frame.
    const std::span<std::uint8_t> kept = landing.first(std::min<std::size_t>(inLength, landing.size()));
    if (const int err = receiveExactly(connection, kept)) return fail(err);
    std::uint8_t dropped[4096];
    for (std::size_t left = inLength - kept.size(); left > 0;) {
        const std::size_t step = std::min(left, sizeof dropped);
        if (const int err = receiveExactly(connection, std::span(dropped, step))) return fail(err);
        left -= step;
    }
    in = SharedBytes(nullptr, kept);
    return 0;
}

int writeMessage(UnixConnection& connection, const Message& m) {
    std::span<const std::uint8_t> payload;
    const std::vector<std::uint8_t> head = encodeHead(m, payload);
    // Checked before sending, so an oversized message never reaches the stream. The head and
    // payload go out as one frame without being joined first.
    if (head.size() + payload.size() > kMaxBody) return EMSGSIZE;
    const std::span<const std::uint8_t> parts[] = {head, payload};
    return connection.sendFrame(parts);
}

}  // namespace plat::detail::cable
