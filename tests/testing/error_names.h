#pragma once
#include <gmock/gmock.h>
#include <cstdio>
#include <string>
#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"

// Matchers for error numbers and HRESULTs that print both sides by name, so a failure reads
// "ERROR_KEY_DELETED (1018)" against "ERROR_FILE_NOT_FOUND (2)" instead of two bare numbers:
//   EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_KEY_DELETED));
//   EXPECT_THAT(hr, IsHresult(plat::E_INVALIDARG));
namespace kdx::testing {

inline std::string errorText(plat::DWORD error) {
    const std::string number = std::to_string(error);
    const std::string_view name = plat::win32ErrorName(error);
    return name.empty() ? number : std::string(name) + " (" + number + ")";
}

// "0x%08X": how tests write an HRESULT into a line a child process tells its parent.
inline std::string hresultHex(plat::HRESULT hr) {
    char number[11];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(hr));
    return number;
}

inline std::string hresultText(plat::HRESULT hr) {
    const std::string number = hresultHex(hr);
    std::string_view name = plat::hresultName(hr);
    if (!name.empty()) return std::string(name) + " (" + number + ")";
    // A platform number carried in an HRESULT names its number.
    if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) {
        name = plat::win32ErrorName(static_cast<std::uint32_t>(hr) & 0xFFFFu);
        if (!name.empty()) return "HRESULT_FROM_WIN32(" + std::string(name) + ") (" + number + ")";
    }
    return number;
}

namespace detail {

// Compares any integer type the platform answers errors in (DWORD, LSTATUS, HRESULT) by value.
template <class Code, std::string (*Text)(Code)>
class CodeMatcher {
  public:
    explicit CodeMatcher(Code expected) : expected_(expected) {}
    template <class T>
    bool MatchAndExplain(T actual, ::testing::MatchResultListener* listener) const {
        const Code code = static_cast<Code>(actual);
        *listener << "which is " << Text(code);
        return code == expected_;
    }
    void DescribeTo(std::ostream* os) const { *os << "is " << Text(expected_); }
    void DescribeNegationTo(std::ostream* os) const { *os << "is not " << Text(expected_); }

  private:
    Code expected_;
};

}  // namespace detail

inline auto IsError(plat::DWORD expected) {
    return ::testing::MakePolymorphicMatcher(detail::CodeMatcher<plat::DWORD, &errorText>(expected));
}

inline auto IsHresult(plat::HRESULT expected) {
    return ::testing::MakePolymorphicMatcher(detail::CodeMatcher<plat::HRESULT, &hresultText>(expected));
}

}  // namespace kdx::testing
