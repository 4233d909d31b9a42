#pragma once

// The module's diagnostics: a thread that publishes the diagnostics sink in the module's log holder while
// the machine has a diagnostics configuration, and reloads it when the configuration changes.
//
// Start and stop are serialised per module. A module is kept loaded while its diagnostics thread lives,
// so a library may be unloaded only after its last StopDiagnostics; a thread that does not end when
// stopped is left running (never terminated) and keeps its module loaded for good.

// Starts diagnostics once per module under the application and module names; returns when the sink
// exists or the thread gave up. Any thread.
void StartDiagnostics(const char16_t* application, const char16_t* module);

// Stops diagnostics (waiting up to 10000 ms for the thread) and clears the names. Any thread.
void StopDiagnostics();
