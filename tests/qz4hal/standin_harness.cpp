#include "tests/qz4hal/standin_harness.h"

#include <gtest/gtest.h>
#include <sstream>
#include "platform/base/utf.h"
#include "platform/memory/global_memory.h"

namespace kdx::testing {
namespace {

template <typename Proc>
Proc procOf(plat::HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(plat::GetProcAddress(module, name));
}

TW_HANDLE allocate(TW_UINT32 size) {
    return plat::GlobalAlloc(plat::GHND, size);
}
void release(TW_HANDLE handle) {
    plat::GlobalFree(static_cast<plat::HGLOBAL>(handle));
}
TW_MEMREF lock(TW_HANDLE handle) {
    return plat::GlobalLock(static_cast<plat::HGLOBAL>(handle));
}
void unlock(TW_HANDLE handle) {
    plat::GlobalUnlock(static_cast<plat::HGLOBAL>(handle));
}

}  // namespace

StandIn::StandIn() : module_(plat::LoadLibraryW(path().c_str())) {
    if (!module_) {
        ADD_FAILURE() << "cannot load the stand-in: " << plat::loadErrorText();
        return;
    }
    entry_ = procOf<DSENTRYPROC>(module_, "DS_Entry");
    reset_ = procOf<StandInResetProc>(module_, kStandInResetName);
    script_ = procOf<StandInScriptProc>(module_, kStandInScriptName);
    log_ = procOf<StandInLogProc>(module_, kStandInLogName);
    // Resetting here puts the shared instance back to a known starting point, whatever an earlier
    // test left behind.
    reset_();
}

StandIn::~StandIn() {
    if (!module_) return;
    reset_();
    plat::FreeLibrary(module_);
}

std::u16string StandIn::path() {
    return plat::toUtf16(KDX_STANDIN_DS);
}
std::u16string StandIn::noEntryPath() {
    return plat::toUtf16(KDX_NO_ENTRY_DS);
}

void StandIn::script(const std::string& text) {
    EXPECT_EQ(script_(text.c_str()), 0) << text;
}

std::vector<std::string> StandIn::log() const {
    // The first call, with no buffer, returns the log's length; the buffer is made one byte longer
    // than that.
    std::string text(log_(nullptr, 0) + 1, '\0');
    // The string is cut to the count the filling call returns, so no trailing zero bytes reach
    // getline as an extra line.
    text.resize(log_(text.data(), static_cast<std::uint32_t>(text.size())));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TW_ENTRYPOINT globalMemoryEntryPoints(DSMENTRYPROC dsmEntry) {
    // The fields follow TW_ENTRYPOINT's order: its own size, the manager's entry, then allocate,
    // free, lock and unlock.
    return {sizeof(TW_ENTRYPOINT), dsmEntry, allocate, release, lock, unlock};
}

}  // namespace kdx::testing
