#include "platform/usb/sim_cable.h"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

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
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  private:
    std::vector<std::uint8_t>& out_;
};

class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& in) : in_(in) {}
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
    std::vector<std::uint8_t> rest() {
        std::vector<std::uint8_t> r(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.end());
        pos_ = in_.size();
        return r;
    }
    bool atEnd() const { return pos_ == in_.size(); }

  private:
    const std::vector<std::uint8_t>& in_;
    std::size_t pos_ = 0;
};

bool validStatus(std::uint8_t s) {
    return s <= static_cast<std::uint8_t>(UsbStatus::Cancelled);
}

int transferAll(int fd, std::uint8_t* data, std::size_t size, bool reading) {
    while (size) {
        const ssize_t n = reading ? ::read(fd, data, size) : ::send(fd, data, size, MSG_NOSIGNAL);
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

}  // namespace

std::vector<std::uint8_t> encode(const Message& m) {
    std::vector<std::uint8_t> body;
    Writer w(body);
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
            w.bytes(m.transfer.out);
            break;
        case Type::Cancel:
            w.put(m.id);
            break;
        case Type::Complete:
            w.put(m.id);
            w.put(static_cast<std::uint8_t>(m.result.status));
            w.put(m.result.transferred);
            w.bytes(m.result.in);
            break;
    }
    return body;
}

std::optional<Message> decode(const std::vector<std::uint8_t>& body) {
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
            m.transfer.out = r.rest();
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

int readBody(int fd, std::vector<std::uint8_t>& body) {
    std::uint8_t header[4];
    if (int err = transferAll(fd, header, sizeof(header), true)) return err;
    const std::uint32_t length =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    if (length == 0 || length > kMaxBody) return EPROTO;
    body.resize(length);
    return transferAll(fd, body.data(), body.size(), true);
}

int writeBody(int fd, const std::vector<std::uint8_t>& body) {
    if (body.size() > kMaxBody) return EMSGSIZE;
    std::vector<std::uint8_t> framed(4 + body.size());
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        framed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(body.begin(), body.end(), framed.begin() + 4);
    return transferAll(fd, framed.data(), framed.size(), false);
}

}  // namespace plat::detail::cable
