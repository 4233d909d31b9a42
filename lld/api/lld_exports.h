#pragma once
#include "lld/contract/export_types.h"

// The driver library's two entry points, declared with the types every caller binds them by.
extern "C" {

[[gnu::visibility("default")]] LLDControlFunction Control;
[[gnu::visibility("default")]] LLDReadFunction Read;
}
