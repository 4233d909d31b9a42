#pragma once
#include <string>
#include "platform/com/guid.h"

// The test local server: a process that registers CLSID_TestHal, an IZRNHAL object that records each
// call in the prefix's call log and answers by control code (see hal_test_server.cpp).
namespace kdx::testing {

inline constexpr plat::CLSID CLSID_TestHal{
    0x5E1B62F0, 0x3A4C, 0x4D7E, {0x8F, 0x21, 0x30, 0x6A, 0x7B, 0x8C, 0x9D, 0x01}};
inline constexpr const char* kHalServerRole = "hal-test-server";
// The same class served by a service process of the service manager (its ImagePath runs this binary with
// KDX_TEST_CHILD naming this role), stopped by the stop control.
inline constexpr const char* kHalServiceRole = "hal-test-service";

// The control codes the test object answers.
enum TestCode : long {
    kDescribe = 1,    // describes every argument into *pstrXMLOut, writes pvBufOut as a driver would
    kAnswer = 2,      // answers the HRESULT written in strXMLIn
    kWaitNested = 3,  // waits in a pumping wait for kSetNested (at most 10 s)
    kSetNested = 4,
    kCaller = 5,         // "pid=<pid> uid=<uid>" of GetCallContext, keeping a process handle of the caller
    kCallerEnded = 6,    // waits for the kept handle: "signalled" or "timeout"
    kServerPid = 7,      // the server's pid
    kHold = 8,           // a pumping wait of 300 ms
    kObjectsLive = 9,    // "<created> <released> <bad threads>" of the object hooks, once strXMLIn released
    kServerCounts = 10,  // what CoAddRefServerProcess ("+n") and CoReleaseServerProcess ("-n") answered in
                         // the object hooks, in order, once strXMLIn objects are released
    kDamageOut = 11,     // writes a DWORD into pvBufOut's data part whatever its type (an array it frees)
    kWaitThenEcho = 12,  // as kWaitNested, then answers strXMLIn
};

// The named auto-reset event the server sets when a call begins to wait (LockScanner, kWaitNested, kHold).
inline constexpr const char16_t* kHalWaitingEvent = u"KdxTestHalWaiting";

// The named auto-reset event the server sets when a kWaitNested call ends.
inline constexpr const char16_t* kHalWaitEndedEvent = u"KdxTestHalWaitEnded";

// The named event a server started with "suspended" waits for before it resumes its class.
inline constexpr const char16_t* kHalResumeEvent = u"KdxTestHalResume";

// The server's arguments: "suspended" registers its class suspended, tells "pending" once a connection
// waits in the class's socket and resumes it when kHalResumeEvent is set; "security=<steps>" runs the steps
// in order, 'I' a CoInitializeSecurity call and 'R' the registration (default "IRI"), and tells
// "security <answers in hex>" before "ready"; "peer-uid=<n>" and "own-uid=<n>" set the uids the admission
// rule sees.

// The call log the server writes: one line per call begun or ended.
std::string halCallLog();

// The pids of the servers started on the prefix, one a line, in the order they started.
std::string halServerStarts();

}  // namespace kdx::testing
