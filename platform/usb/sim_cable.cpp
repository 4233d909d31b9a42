#include "platform/usb/sim_cable.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <memory>

namespace plat::detail::cable {
namespace {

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
        pos_ = in_.size();
        return r;
    }
    bool atEnd() const { return pos_ == in_.size(); }

  private:
    const SharedBytes& in_;
    std::size_t pos_ = 0;
};

bool validStatus(std::uint8_t s) {
    return s <= static_cast<std::uint8_t>(UsbStatus::Cancelled);
}

int readAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EPIPE;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Sends both parts in order, as one stream of bytes, whatever the socket takes per call.
int sendAll(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    std::array<iovec, 2> parts{iovec{const_cast<std::uint8_t*>(head.data()), head.size()},
                               iovec{const_cast<std::uint8_t*>(tail.data()), tail.size()}};
    std::size_t first = 0;
    while (first < parts.size()) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = parts.size() - first;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EPIPE;
        for (auto sent = static_cast<std::size_t>(n); sent && first < parts.size();) {
            const std::size_t step = std::min(sent, parts[first].iov_len);
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + step;
            parts[first].iov_len -= step;
            sent -= step;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return 0;
}

// The length prefix and the fixed fields; the transfer bytes that end the body come after them.
std::vector<std::uint8_t> encodeHead(const Message& m, std::span<const std::uint8_t>& payload) {
    std::vector<std::uint8_t> head(4, 0);  // the length, set below
    Writer w(head);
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
            if (!r.get(m.id) || !r.get(a) || !r.get(b) || !r.get(s.requestType) || !r.get(s.request) ||
                !r.get(s.value) || !r.get(s.index) || !r.get(s.length) || !r.get(m.transfer.inLength))
                return std::nullopt;
            if (a > static_cast<std::uint8_t>(UsbOp::AbortPipe) ||
                b > static_cast<std::uint8_t>(UsbPipe::InterruptIn))
                return std::nullopt;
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
            if (!r.get(m.id) || !r.get(a) || !validStatus(a) || !r.get(m.result.transferred))
                return std::nullopt;
            m.result.status = static_cast<UsbStatus>(a);
            m.result.in = r.rest();
            return m;
    }
    return std::nullopt;
}

int readBody(int fd, SharedBytes& body) {
    std::uint8_t header[4];
    if (int err = readAll(fd, header, sizeof(header))) return err;
    const std::uint32_t length =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (length == 0 || length > kMaxBody) return EPROTO;
    // Not zeroed first: every byte is read into it before anyone looks.
    std::shared_ptr<std::uint8_t[]> bytes = std::make_shared_for_overwrite<std::uint8_t[]>(length);
    if (int err = readAll(fd, bytes.get(), length)) return err;
    const std::span<const std::uint8_t> view(bytes.get(), length);
    body = SharedBytes(std::move(bytes), view);
    return 0;
}

int writeMessage(int fd, const Message& m) {
    std::span<const std::uint8_t> payload;
    std::vector<std::uint8_t> head = encodeHead(m, payload);
    const std::size_t length = head.size() - 4 + payload.size();
    if (length > kMaxBody) return EMSGSIZE;
    for (std::size_t i = 0; i < 4; ++i)
        head[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return sendAll(fd, head, payload);
}

}  // namespace plat::detail::cable
