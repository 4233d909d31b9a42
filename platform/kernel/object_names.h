#pragma once
#include <cstddef>
#include "platform/base/export.h"

namespace plat {

// Writes again the name of each named object (event, semaphore, file mapping) this process holds whose
// name leads nowhere: its file in the prefix's objects folder was removed, emptied or overwritten, or the
// folder itself went. Other processes then open by the name the same object this one holds. A name that
// now leads to another live object is left to that object. Returns how many names were written again.
// Any thread.
PLAT_API std::size_t RestoreObjectNames();

}  // namespace plat
