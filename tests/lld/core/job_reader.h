#pragma once
// Reads a scan job through the driver's Read export, one block at a time, as the service does.
#include <cstddef>
#include <span>
#include <string>
#include <vector>
#include "lld/contract/export_types.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "support/suite_types.h"

namespace kdx::testing {

// One answer of Read: the bytes it delivered (valid until the next call) and its document (the block's
// metadata, or the result document of a failure).
struct ReadAnswer {
    bool ok = false;
    std::span<const BYTE> bytes;
    std::u16string document;
    DWORD boundary = 0;
};

// Calls Read until the job's boundary or a failed call, handing every answer to `each`. False when the job
// never reached its end within a bound of calls (a driver that keeps answering "more data").
template <class Each>
bool ReadWholeJob(LLDReadFunction* read, void* handle, Each&& each) {
    std::vector<BYTE> buffer(1 << 20);
    for (int calls = 0; calls < 100000; ++calls) {
        std::size_t size = buffer.size();
        BSTR meta = nullptr;
        ReadAnswer answer;
        answer.ok = read(handle, buffer.data(), &size, &meta, &answer.boundary);
        answer.document = meta ? std::u16string(plat::bstrView(meta)) : u"";
        plat::SysFreeString(meta);
        if (answer.ok) answer.bytes = std::span<const BYTE>(buffer.data(), size);
        each(static_cast<const ReadAnswer&>(answer));
        if (!answer.ok || answer.boundary == ZRNHAL_BOUNDARY_JOB) return true;
    }
    return false;
}

}  // namespace kdx::testing
