#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include "platform/base/unique_fd.h"

// Frames on a Unix stream socket: a 4-byte little-endian length, then that many bytes. Descriptors travel
// with a frame's first bytes and are received with it.
namespace plat {

// The most descriptors one frame carries.
inline constexpr std::size_t kMaxFrameDescriptors = 16;

// What a receiver accepts in one frame. A frame longer than maxBytes is refused before anything is
// allocated for it; descriptors beyond maxDescriptors (at most kMaxFrameDescriptors) refuse the frame and
// are closed. A frame's buffer grows with what has arrived, so a peer that claims a large frame and sends
// little makes us hold little.
struct FrameLimits {
    std::uint32_t maxBytes = 0;
    std::size_t maxDescriptors = 0;
};

// One received frame: its bytes (held by a shared owner, so holders keep them without a copy) and the
// descriptors that came with it, owned and close-on-exec.
class ReceivedFrame final {
  public:
    ReceivedFrame() = default;
    ReceivedFrame(std::shared_ptr<const std::uint8_t[]> owner, std::size_t size,
                  std::vector<UniqueFd> descriptors)
        : owner_(std::move(owner)), size_(size), descriptors_(std::move(descriptors)) {}

    std::span<const std::uint8_t> bytes() const { return {owner_.get(), size_}; }
    std::size_t size() const { return size_; }
    // The owner of bytes(): sharing it keeps them alive.
    const std::shared_ptr<const std::uint8_t[]>& owner() const { return owner_; }
    std::vector<UniqueFd>& descriptors() { return descriptors_; }

  private:
    std::shared_ptr<const std::uint8_t[]> owner_;
    std::size_t size_ = 0;
    std::vector<UniqueFd> descriptors_;
};

}  // namespace plat
