#include "support/diagnostics.h"

// No diagnostics-configuration service is reachable from this build, so, as without the service on the
// platform, no sink is published and the module logs nothing.
void StartDiagnostics(const char16_t* /*application*/, const char16_t* /*module*/) {}

void StopDiagnostics() {}
