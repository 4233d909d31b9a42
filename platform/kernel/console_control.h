#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

// Console control handlers: the process's answer to an interrupt (SIGINT, as Ctrl+C) or a hang-up of its
// terminal (SIGHUP, as the console window closing).
//
// The handlers run on a thread of the platform, never inside a signal handler, one type at a time, the
// last added first, until one answers TRUE. When every handler answers FALSE (or none is installed) the
// process ends as the signal would have ended it. The types without a source here (break, log-off,
// shutdown) reach the handlers only through raiseConsoleControl.
namespace plat {

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds `handler` (add TRUE) in front of the others, or removes its latest addition (add FALSE; FALSE with
// 87 when it is not installed). A null handler answers FALSE with 87: ignoring Ctrl+C altogether is not
// offered. The first call with a handler starts the platform's thread, which then stays for the life of
// the process. Any thread, a handler included.
PLAT_API BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Test hook: hands `ctrlType` to the handlers on the platform's thread, as a signal would, and waits for
// their answer: TRUE when one answered TRUE. Unlike a signal it never ends the process. Any thread but
// the platform's (a handler must not call it).
PLAT_API BOOL raiseConsoleControl(DWORD ctrlType);

}  // namespace plat
