#pragma once
// A driver stand-in handed to a scanner object through its exports seam: it records every command and
// answers each from a script per command word (TRUE with error code 0 once the script runs out).
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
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
    std::optional<std::size_t> reported = {};  // the size reported instead
    bool noResult = false;                     // no result document at all
};

// One answer of the driver's Read: the bytes it writes into the caller's buffer (as far as they fit),
// the document it hands back (the metadata, or the error document of a failure), the boundary, and the
// size it reports when that is not the number of bytes.
struct ReadAnswer {
    plat::BOOL ok = 1;
    std::vector<plat::BYTE> bytes = {};
    std::u16string document = {};
    plat::DWORD boundary = 1;
    std::optional<std::size_t> reported = {};
};

// What a Read call was given.
struct ReadCall {
    plat::BYTE* buffer;
    std::size_t capacity;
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

    // Read answers in order; once they run out, Read answers FALSE with nothing.
    void scriptReads(std::vector<ReadAnswer> answers) {
        reads_ = std::deque<ReadAnswer>(answers.begin(), answers.end());
    }

    std::vector<DriverCall> calls;
    std::vector<ReadCall> readCalls;
    // Runs inside each Read, after the bytes were written.
    std::function<void(const ReadCall&, const ReadAnswer&)> onRead;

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
        // The size is reported also to a caller that only asks for it (no buffer).
        if ((!answer.out.empty() || answer.reported) && pstOutBuffSize) {
            if (pOut) std::memcpy(pOut, answer.out.data(), std::min(answer.out.size(), *pstOutBuffSize));
            *pstOutBuffSize = answer.reported.value_or(answer.out.size());
        }
        if (pstrOut && !answer.document.empty()) *pstrOut = plat::Bstr(answer.document).detach();
        if (pstrResult && !answer.noResult) *pstrResult = plat::Bstr(answer.result).detach();
        return answer.ok;
    }
    static plat::BOOL Read(void*, plat::BYTE* pbyBufferOut, std::size_t* pstActualSizeOut,
                           plat::BSTR* pstrMetaOut, plat::DWORD* pdwBoundary) noexcept {
        FakeDriverExports& self = *current();
        const ReadCall call{pbyBufferOut, pstActualSizeOut ? *pstActualSizeOut : 0};
        self.readCalls.push_back(call);
        if (self.reads_.empty()) return 0;
        const ReadAnswer answer = self.reads_.front();
        self.reads_.pop_front();
        if (pbyBufferOut && !answer.bytes.empty())
            std::memcpy(pbyBufferOut, answer.bytes.data(), std::min(answer.bytes.size(), call.capacity));
        if (pstActualSizeOut) *pstActualSizeOut = answer.reported.value_or(answer.bytes.size());
        if (pstrMetaOut && !answer.document.empty()) *pstrMetaOut = plat::Bstr(answer.document).detach();
        if (pdwBoundary) *pdwBoundary = answer.boundary;
        if (self.onRead) self.onRead(call, answer);
        return answer.ok;
    }

    std::map<plat::DWORD, std::deque<DriverAnswer>> answers_;
    std::deque<ReadAnswer> reads_;
};

}  // namespace kdx::testing
