#pragma once
// A driver stand-in handed to a scanner object through its exports seam: it records every command and
// answers each from a script per command word (TRUE with error code 0 once the script runs out).
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"

namespace kdx::testing {

struct DriverCall {
    plat::DWORD word;
    void* device;
    std::u16string text;
    std::vector<plat::BYTE> in;
    bool hasText = false;         // an input text was given, empty or not
    bool textOut = false;         // an output string was handed over
    bool outBuffer = false;       // an output buffer was handed over
    std::size_t outCapacity = 0;  // its size as given
};

struct DriverAnswer {
    plat::BOOL ok;
    std::u16string result;
    std::u16string document = {};      // the output document, when the word has one
    std::vector<plat::BYTE> out = {};  // written to the output buffer as far as it fits; its size reported
};

inline std::u16string ResultDocument(int code) {
    return u"<Result><ErrorCode>" + plat::toUtf16(std::to_string(code)) +
           u"</ErrorCode><Description>x</Description></Result>";
}

class FakeDriverExports {
  public:
    static constexpr std::uintptr_t kHandle = 0x5A5A1234;

    FakeDriverExports() { current() = this; }
    ~FakeDriverExports() { current() = nullptr; }

    DriverExports exports() const { return {&Control, &Read}; }
    void script(plat::DWORD word, std::vector<DriverAnswer> answers) {
        answers_[word] = std::deque<DriverAnswer>(answers.begin(), answers.end());
    }
    std::vector<plat::DWORD> words() const {
        std::vector<plat::DWORD> out;
        for (const DriverCall& c : calls)
            out.push_back(c.word);
        return out;
    }

    std::vector<DriverCall> calls;

  private:
    static FakeDriverExports*& current() {
        static FakeDriverExports* fake = nullptr;
        return fake;
    }
    static plat::BOOL Control(void* pvDevHandle, plat::DWORD dwControlCode, const char16_t* strIn,
                              plat::BSTR* pstrOut, void* pIn, std::size_t stSizeIn, void* pOut,
                              std::size_t* pstOutBuffSize, plat::BSTR* pstrResult) noexcept {
        FakeDriverExports& self = *current();
        const auto* in = static_cast<const plat::BYTE*>(pIn);
        self.calls.push_back({dwControlCode, pvDevHandle, strIn ? strIn : u"",
                              in ? std::vector<plat::BYTE>(in, in + stSizeIn) : std::vector<plat::BYTE>{},
                              strIn != nullptr, pstrOut != nullptr, pOut != nullptr,
                              pstOutBuffSize ? *pstOutBuffSize : 0});
        DriverAnswer answer{1, ResultDocument(0)};
        auto& queue = self.answers_[dwControlCode];
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
        if (answer.ok && dwControlCode == ZRNLLD_CMD_OPEN_SCANNER && pOut && pstOutBuffSize &&
            *pstOutBuffSize >= sizeof(void*)) {
            const void* handle = reinterpret_cast<void*>(kHandle);
            std::memcpy(pOut, &handle, sizeof handle);
        }
        if (!answer.out.empty() && pOut && pstOutBuffSize) {
            std::memcpy(pOut, answer.out.data(), std::min(answer.out.size(), *pstOutBuffSize));
            *pstOutBuffSize = answer.out.size();
        }
        if (pstrOut && !answer.document.empty()) *pstrOut = plat::Bstr(answer.document).detach();
        if (pstrResult) *pstrResult = plat::Bstr(answer.result).detach();
        return answer.ok;
    }
    static plat::BOOL Read(void*, plat::BYTE*, std::size_t*, plat::BSTR*, plat::DWORD*) noexcept { return 0; }

    std::map<plat::DWORD, std::deque<DriverAnswer>> answers_;
};

}  // namespace kdx::testing
