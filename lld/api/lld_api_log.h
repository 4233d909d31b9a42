#pragma once
#include "support/logging_mixin.h"

// The export layer's own logging block, for its free functions (feature "KDX LLD API").
LoggingMixin& LLDApiLog();
