#pragma once

// The module's diagnostics: a thread that publishes the diagnostics sink in the module's log holder.

// Starts diagnostics once per module under the application and module names; returns when the sink
// exists or the thread gave up. Any thread.
void StartDiagnostics(const char16_t* application, const char16_t* module);

// Stops diagnostics and clears the names. Any thread.
void StopDiagnostics();
