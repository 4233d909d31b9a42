#pragma once
#include <string>
#include "platform/kernel/handle.h"
#include "support/suite_types.h"

// Starts a program and waits for its end while the user interface keeps running: the wait runs Qt's
// event loop, which a waiting thread ends once the program has ended, or a timer at the time-out.
// `program` is the program's path (virtual or native), `folder` its working folder, `arguments` the text
// after the program's file name on its command line (a blank is put in front when it has none),
// `timeoutSeconds` -1 for no limit. The result is the program's exit code; 259 when it still runs after
// the time-out; the wait's result when the exit code cannot be read; the start's error number when it
// does not start (2, 5, 267, ...); 1 when the command line cannot be built. User-interface thread, with a
// QCoreApplication.
DWORD RunProcessAndWait(const std::u16string& program, const std::u16string& folder,
                        const std::u16string& arguments, int creationFlags, int timeoutSeconds);

// The same; a program that still runs after the time-out is handed over in `stillRunning`, so the caller
// can tell when it really ends.
DWORD RunProcessAndWait(const std::u16string& program, const std::u16string& folder,
                        const std::u16string& arguments, int creationFlags, int timeoutSeconds,
                        plat::UniqueHandle& stillRunning);
