#pragma once
#include <cstdint>
#include "qz4hal/twain/twain_defs.h"

// A number as the TWAIN layer computes with it: a signed 64-bit value that is either plain or 16.16 fixed
// point (value / 65536). Mixed arithmetic brings the plain operand to fixed point first; division always
// gives a fixed number. Comparisons look at the raw values, so callers compare numbers of one kind.
class CTWAINNumber final {
  public:
    constexpr CTWAINNumber() = default;
    constexpr CTWAINNumber(std::int64_t value, bool fixed = false) : m_llValue(value), m_bFixed(fixed) {}
    static constexpr CTWAINNumber FromFix32(TW_FIX32 fix) {
        return {static_cast<std::int64_t>(fix.Whole) * 65536 + fix.Frac, true};
    }

    constexpr std::int64_t Value() const { return m_llValue; }
    constexpr bool IsFixed() const { return m_bFixed; }

    // Fixed values are rounded ((value + 0x8000) >> 16); plain values are taken (32 bits) or truncated
    // (16 bits) as they are.
    std::int32_t ToInt32() const;
    std::int16_t ToInt16() const;
    // Fixed values give Whole = bits 16..31 and Frac = bits 0..15; plain values Whole = the value, Frac 0.
    TW_FIX32 ToFix32() const;

    CTWAINNumber& operator+=(const CTWAINNumber& other);
    CTWAINNumber& operator-=(const CTWAINNumber& other);
    friend CTWAINNumber operator+(CTWAINNumber a, const CTWAINNumber& b) { return a += b; }
    friend CTWAINNumber operator-(CTWAINNumber a, const CTWAINNumber& b) { return a -= b; }
    friend CTWAINNumber operator*(const CTWAINNumber& a, const CTWAINNumber& b);
    friend CTWAINNumber operator/(const CTWAINNumber& a, const CTWAINNumber& b);
    friend bool operator>(const CTWAINNumber& a, const CTWAINNumber& b) { return a.m_llValue > b.m_llValue; }
    friend bool operator<(const CTWAINNumber& a, const CTWAINNumber& b) { return a.m_llValue < b.m_llValue; }

  private:
    std::int64_t m_llValue = 0;
    bool m_bFixed = false;
};
