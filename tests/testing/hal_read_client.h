#pragma once
#include <filesystem>
#include <string>
#include <vector>
#include "hal/contract/izrnhal.h"
#include "platform/com/com_ptr.h"
#include "tools/kdx-scan/scan_settings.h"

// A framework client of the HAL service as a child process of a test (ChildProcess), driven step by step:
// it connects to ZRNHALKDX_0, makes its metadata and raster buffers, names them to the service and reads
// sheet by sheet into its raster blocks. A test binary registers the role:
//   const bool kRegistered = registerChild(kHalReadClientRole, &halReadClientMain);
namespace kdx::testing {

inline constexpr const char* kHalReadClientRole = "hal-read-client";

// The role's body. Its steps are told to the parent as "<step> <answer>" after the first line, "connected
// <hr>": "open" (35, 14, a lock that waits up to 5 s, the buffers and code 20, the settings with code 8),
// "open16" (the same with the raster blocks of code 16), "read", "35", "14", "lock:<ms>" (a lock that waits
// up to <ms> for the scanner, told "locking" before it is asked), "unlock", "status-array" (code 3 into a
// byte array {1, 2, 3, 4}: "<hr> <vt> <elements in hex>" of what came back). A step "wait" waits for the
// parent's stepHalReadClient and tells nothing. A "read" writes the call's blocks to call-N.bin in order, and
// to call-N-side-S.bin by the side each names, the record's document to call-N.xml, all in the client's
// folder, and answers "<hr> <level> <ErrorCode> <side kind>" and "S:WxL" for each side the blocks named.
int halReadClientMain(const std::vector<std::string>& args);

// The arguments of a client named `name` that writes into `folder` and scans with `choice`.
std::vector<std::string> halReadClientArgs(const std::string& name, const std::filesystem::path& folder,
                                           const ScanChoice& choice, std::vector<std::string> steps);

// In a client process, with the COM runtime started on this thread: class 0 of the installed service
// created into `hal`, and told to the parent as "connected <hr>". The creation's result.
plat::HRESULT connectHalClient(plat::ComPtr<plat::IZRNHAL>& hal);

// Lets the client `name` past its next "wait".
void stepHalReadClient(const std::string& name);

}  // namespace kdx::testing
