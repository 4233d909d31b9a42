#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/files/module.h"
#include "qz4hal/twain/twain_defs.h"
#include "tests/qz4hal/standin/standin_control.h"

namespace kdx::testing {

// The stand-in data source loaded into the test process from the path the module is given, reset on
// construction and on destruction. The module loading the same path shares this instance.
class StandIn final {
  public:
    StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn();

    static std::u16string path();  // the stand-in's native path
    static std::u16string noEntryPath();

    // Applies a script; fails the test for a line it does not understand.
    void script(const std::string& text);
    std::vector<std::string> log() const;
    DSENTRYPROC entry() const { return entry_; }

  private:
    plat::HMODULE module_ = nullptr;
    DSENTRYPROC entry_ = nullptr;
    StandInResetProc reset_ = nullptr;
    StandInScriptProc script_ = nullptr;
    StandInLogProc log_ = nullptr;
};

// Memory functions over the platform's global memory, as a source manager hands them to a source.
TW_ENTRYPOINT globalMemoryEntryPoints(DSMENTRYPROC dsmEntry);

}  // namespace kdx::testing
