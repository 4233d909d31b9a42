/*
 * Implements BSTRs as malloc blocks whose 4-byte length prefix sits just before the returned
 * pointer. Every allocator goes through allocate. Free and the length queries step back by the
 * prefix size to reach the block start and the stored byte count.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include "platform/base/utf.h"

namespace plat {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Allocates prefix + `byteLength` + a 2-byte terminator; copies `bytes` when given.
BSTR allocate(const void* bytes, std::size_t byteLength) {
    // Keeps prefix, bytes and terminator within 32 bits, so the length fits the prefix and the
    // malloc sum cannot wrap. For example, a byteLength of 0xFFFFFFFA (one past max - 4 - 2) is
    // refused.
    if (byteLength > std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(char16_t)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + byteLength + sizeof(char16_t)));
    if (!block) return nullptr;
    const auto length = static_cast<std::uint32_t>(byteLength);
    std::memcpy(block, &length, kPrefix);
    if (bytes)
        std::memcpy(block + kPrefix, bytes, byteLength);
    else
        std::memset(block + kPrefix, 0, byteLength);  // never hand out stale heap bytes
    // Two zero bytes end the text even for an odd byte length, where the terminator begins
    // mid-character.
    block[kPrefix + byteLength] = 0;
    block[kPrefix + byteLength + 1] = 0;
    return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    // wideLength counts characters up to the first zero, so the stored byte count is twice that,
    // without the terminator.
    return allocate(text, wideLength(text) * sizeof(char16_t));
}

BSTR SysAllocStringLen(const char16_t* text, UINT length) {
    return allocate(text, static_cast<std::size_t>(length) * sizeof(char16_t));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
    return allocate(bytes, byteLength);
}

BOOL SysReAllocString(BSTR* target, const char16_t* text) {
    if (!target) return FALSE;
    BSTR fresh = SysAllocString(text);
    // A null text asks for a null BSTR. Only a failed allocation of real text fails, and it leaves
    // *target untouched.
    if (text && !fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) noexcept {
    // Steps back over the prefix to the pointer malloc returned.
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) noexcept {
    if (!text) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - kPrefix, kPrefix);
    return length;
}

UINT SysStringLen(BSTR text) noexcept {
    // Halves the byte count, dropping an odd trailing byte; for example, 5 bytes give 2
    // characters.
    return SysStringByteLen(text) / sizeof(char16_t);
}

Bstr::Bstr(std::u16string_view text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    // An empty view still allocates an empty, non-null BSTR, so null here means the allocation
    // failed.
    if (!text_) throw std::bad_alloc();
}

}  // namespace plat
