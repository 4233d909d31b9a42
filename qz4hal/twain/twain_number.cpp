/*
 * Implements the arithmetic and conversions of CTWAINNumber. Narrowing rounds fixed values to the
 * nearest whole. Addition and subtraction first raise a plain operand to 16.16, and multiplication
 * and division rescale the raw product or dividend so the result keeps 16 fraction bits.
 */
#include "qz4hal/twain/twain_number.h"

namespace {

std::int64_t rounded(std::int64_t fixed) {
    return (fixed + 0x8000) >> 16;
}

// The operand brought to fixed point when the other one is fixed.
std::int64_t aligned(const CTWAINNumber& n, bool fixed) {
    return fixed && !n.IsFixed() ? n.Value() * 65536 : n.Value();
}

}  // namespace

std::int32_t CTWAINNumber::ToInt32() const {
    return static_cast<std::int32_t>(m_bFixed ? rounded(m_llValue) : m_llValue);
}

std::int16_t CTWAINNumber::ToInt16() const {
    return static_cast<std::int16_t>(m_bFixed ? rounded(m_llValue) : m_llValue);
}

TW_FIX32 CTWAINNumber::ToFix32() const {
    // A plain value becomes Whole, truncated to 16 bits, with Frac 0.
    if (!m_bFixed) return {static_cast<TW_INT16>(m_llValue), 0};
    const auto bits = static_cast<std::uint64_t>(m_llValue);
    // The two's-complement bits split into Whole and Frac. For example, -0.5 (-0x8000) has bits
    // 16..31 of 0xFFFF, giving Whole -1, and Frac 0x8000, so -1 + 0.5 = -0.5.
    return {static_cast<TW_INT16>(static_cast<std::uint16_t>(bits >> 16)),
            static_cast<TW_UINT16>(bits & 0xFFFF)};
}

CTWAINNumber& CTWAINNumber::operator+=(const CTWAINNumber& other) {
    const bool fixed = m_bFixed || other.m_bFixed;
    m_llValue = aligned(*this, fixed) + aligned(other, fixed);
    m_bFixed = fixed;
    return *this;
}

CTWAINNumber& CTWAINNumber::operator-=(const CTWAINNumber& other) {
    const bool fixed = m_bFixed || other.m_bFixed;
    m_llValue = aligned(*this, fixed) - aligned(other, fixed);
    m_bFixed = fixed;
    return *this;
}

CTWAINNumber operator*(const CTWAINNumber& a, const CTWAINNumber& b) {
    // The raw product of two fixed values has 32 fraction bits, so it is shifted back by 16. With
    // one fixed operand it is already 16.16: 2.0 × 3 = 0x20000 × 3 = 0x60000, which is 6.0.
    const std::int64_t product = a.m_llValue * b.m_llValue;
    return {a.m_bFixed && b.m_bFixed ? product >> 16 : product, a.m_bFixed || b.m_bFixed};
}

CTWAINNumber operator/(const CTWAINNumber& a, const CTWAINNumber& b) {
    // The dividend becomes fixed, and is scaled once more for a fixed divisor so the quotient
    // keeps 16 fraction bits. For example, plain 3 / 2 gives 0x30000 / 2 = 0x18000, which is 1.5.
    std::int64_t dividend = aligned(a, true);
    if (b.m_bFixed) dividend *= 65536;
    // A zero divisor has no quotient; answering 0 keeps a hostile source's zero from ending the process.
    return {b.m_llValue == 0 ? 0 : dividend / b.m_llValue, true};
}
