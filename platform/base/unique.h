#pragma once
#include <utility>

// A move-only owner of one operating-system resource. Traits give the invalid value and how to release:
//   struct FdTraits { static int invalid() { return -1; } static void close(int fd); };
//   using UniqueFd = Unique<int, FdTraits>;
namespace plat {

template <class T, class Traits>
class Unique final {
  public:
    Unique() noexcept : value_(Traits::invalid()) {}
    explicit Unique(T value) noexcept : value_(value) {}
    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // The slot for a call that hands a new resource out through a pointer: what was held is closed first,
    // so `RegOpenKeyExW(root, path, 0, KEY_READ, key.out())` leaves the opened key owned.
    T* out() noexcept {
        reset();
        return &value_;
    }

    [[nodiscard]] T release() noexcept { return std::exchange(value_, Traits::invalid()); }
    void reset(T value = Traits::invalid()) noexcept {
        T old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }

  private:
    T value_;
};

}  // namespace plat
