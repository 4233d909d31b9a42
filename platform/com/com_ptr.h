#pragma once
#include <cstddef>
#include <utility>
#include "platform/base/hresult.h"
#include "platform/com/unknown.h"

// Holds one reference of a COM interface.
namespace plat {

template <class T>
class ComPtr final {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes one more reference of `pointer`.
    explicit ComPtr(T* pointer) noexcept : pointer_(pointer) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(other.detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller owns and releases the one it held.
    void attach(T* pointer) noexcept {
        if (T* old = std::exchange(pointer_, pointer)) old->Release();
    }
    [[nodiscard]] T* detach() noexcept { return std::exchange(pointer_, nullptr); }
    void reset() noexcept {
        if (T* old = std::exchange(pointer_, nullptr)) old->Release();
    }
    // Releases what it holds and gives the address to fill, for calls with an out-parameter.
    T** out() noexcept {
        reset();
        return &pointer_;
    }
    void** outVoid() noexcept { return reinterpret_cast<void**>(out()); }

    // Asks the object for another of its interfaces.
    template <class U>
    HRESULT as(ComPtr<U>& other) const noexcept {
        if (!pointer_) return E_POINTER;
        return pointer_->QueryInterface(InterfaceId<U>::value, other.outVoid());
    }

    T* get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

  private:
    T* pointer_ = nullptr;
};

}  // namespace plat
