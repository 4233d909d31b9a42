#pragma once
#include <span>
#include <string>
#include <vector>
#include "platform/base/types.h"
#include "platform/service/service_record.h"

namespace plat::detail {

// The records to start at the manager's start: every automatic one and the recorded services it depends
// on, each after its dependencies. A dependency without a record ("RPCSS") counts as running. A service
// on a dependency cycle, or depending on one, is left out: it can never have its dependencies running
// first.
std::vector<std::u16string> automaticStartOrder(std::span<const ServiceRecord> records);

// The program of a record's command line, a drive path of the prefix ("C:\..."), as CreateProcessW is
// given it: 0, or 2 when the first argument is no drive path (no search path, nothing outside the drives).
DWORD serviceProgram(std::u16string_view imagePath, std::u16string& program);

}  // namespace plat::detail
