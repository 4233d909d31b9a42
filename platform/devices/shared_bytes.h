#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

// Read-only bytes handed on without a copy: a buffer of their own, or a part of a buffer that some owner
// keeps alive (a simulated scanner's pre-rendered page, a received message). Copies share the owner, so a
// device can pass one page to its reply, its transfer record and the host's completion, and only the
// host's copy into the caller's buffer moves the bytes.
namespace plat {

class SharedBytes final {
  public:
    SharedBytes() = default;
    // Takes the vector over (implicit: a reply built as a vector stays one expression).
    SharedBytes(std::vector<std::uint8_t> bytes)  // NOLINT(google-explicit-constructor)
        : SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
    SharedBytes(std::initializer_list<std::uint8_t> bytes)
        : SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(bytes)) {}
    explicit SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owned)
        : view_(owned->data(), owned->size()) {
        owner_ = std::move(owned);
    }
    // `bytes` lie in memory that `owner` keeps alive and nobody writes while it lives.
    SharedBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
        : owner_(std::move(owner)), view_(bytes) {}

    std::span<const std::uint8_t> span() const noexcept { return view_; }
    const std::uint8_t* data() const noexcept { return view_.data(); }
    std::size_t size() const noexcept { return view_.size(); }
    bool empty() const noexcept { return view_.empty(); }
    const std::uint8_t* begin() const noexcept { return view_.data(); }
    const std::uint8_t* end() const noexcept { return view_.data() + view_.size(); }
    std::uint8_t operator[](std::size_t i) const { return view_[i]; }

    // `count` bytes from `offset` on, clamped to what there is; shares the owner.
    SharedBytes part(std::size_t offset, std::size_t count) const {
        const std::size_t from = std::min(offset, view_.size());
        return SharedBytes(owner_, view_.subspan(from, std::min(count, view_.size() - from)));
    }
    // The first `count` bytes (all when there are fewer).
    SharedBytes first(std::size_t count) const { return part(0, count); }

    // A vector of its own, for holders that keep or change the bytes (records, tests).
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }
    operator std::vector<std::uint8_t>() const { return toVector(); }  // NOLINT(google-explicit-constructor)

  private:
    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> view_;
};

}  // namespace plat
