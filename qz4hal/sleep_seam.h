#pragma once
#include "platform/base/types.h"

// Every sleep of the module goes through here (the 10-ms idle sleeps of the wait for the data source, the
// engine's retries), so a test can count the time instead of spending it. The default is plat::Sleep.
using QZ4SleepProc = void (*)(plat::DWORD milliseconds);

// Sleeps through the installed function. Any thread.
void QZ4Sleep(plat::DWORD milliseconds);
// Installs `proc` (null: the default) and returns the function installed before. Any thread.
QZ4SleepProc QZ4ReplaceSleep(QZ4SleepProc proc);
