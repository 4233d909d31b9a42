/*
 * Holds the export layer's one logging block, built on first call.
 */
#include "lld/api/lld_api_log.h"

LoggingMixin& LLDApiLog() {
    static LoggingMixin log(u"KDX LLD API");
    return log;
}
