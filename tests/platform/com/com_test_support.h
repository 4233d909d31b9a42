/*
 * Helpers for the tool and COM tests. runTool calls a command's entry function with in-memory
 * output and error streams and returns its exit code with both texts; kdxReg and kdxRegsvr bind it
 * to the two tools. ApartmentScope keeps the thread in a single-threaded apartment for its
 * lifetime.
 */
#pragma once
#include <sstream>
#include <string>
#include <vector>
#include "platform/com/apartment.h"
#include "tools/kdx-reg/reg_command.h"
#include "tools/kdx-regsvr/regsvr_command.h"

namespace kdx::testing {

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

template <int (*kTool)(std::span<const std::string>, std::ostream&, std::ostream&)>
ToolRun runTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = kTool(args, out, err);
    return {code, out.str(), err.str()};
}

inline ToolRun kdxReg(const std::vector<std::string>& args) {
    return runTool<runKdxReg>(args);
}
inline ToolRun kdxRegsvr(const std::vector<std::string>& args) {
    return runTool<runKdxRegsvr>(args);
}

// Keeps the calling thread in a single-threaded apartment for one test.
class ApartmentScope final {
  public:
    ApartmentScope() { plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED); }
    // Not copyable, since each copy's destructor would call CoUninitialize once more.
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;
    ~ApartmentScope() { plat::CoUninitialize(); }
};

}  // namespace kdx::testing
