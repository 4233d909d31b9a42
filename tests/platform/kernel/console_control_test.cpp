/*
 * Tests the console-control layer. Handlers added with SetConsoleCtrlHandler are called by
 * raiseConsoleControl, or by a real SIGINT or SIGHUP, on a thread named kdx-console, newest first,
 * until one returns TRUE. Recording handlers append "letter type thread" lines to a shared vector
 * under a mutex, and each test drains it with takeCalls. A child registered as console-control
 * reports each call to the parent through tellParent. The parent then checks whether refusing a
 * signal ends the child with 128 plus the signal number.
 */
#include "platform/kernel/console_control.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/named_thread.h"
#include "platform/base/win32_error.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"

namespace {

using kdx::testing::ChildProcess;
using plat::BOOL;
using plat::DWORD;

// Thread names hold at most 15 characters plus a null, so this zeroed 16-byte buffer fits any name
// and stays terminated if the call fails.
std::string threadName() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

// For example, handler 'C' receiving type 5 on the platform thread gives "C 5 kdx-console", the
// form the expectations compare against.
std::string callLine(char handler, DWORD type) {
    return std::string(1, handler) + " " + std::to_string(type) + " " + threadName();
}

std::mutex callsMutex;
std::vector<std::string> calls;

// Each letter and answer gives its own instantiation and function address, so each handler can be
// added and removed on its own.
template <char Name, BOOL Answer>
BOOL recordingHandler(DWORD type) {
    std::lock_guard lock(callsMutex);
    calls.push_back(callLine(Name, type));
    return Answer;
}

// Swapping in an empty vector means each check sees only the calls made since the previous check.
std::vector<std::string> takeCalls() {
    std::lock_guard lock(callsMutex);
    return std::exchange(calls, {});
}

TEST(ConsoleControl, HandlersRunOnThePlatformThreadLastAddedFirstUntilOneAnswersTrue) {
    const auto a = &recordingHandler<'A', plat::FALSE>;
    const auto b = &recordingHandler<'B', plat::TRUE>;
    const auto c = &recordingHandler<'C', plat::FALSE>;
    for (auto handler : {a, b, c})
        ASSERT_TRUE(plat::SetConsoleCtrlHandler(handler, plat::TRUE));

    EXPECT_TRUE(plat::raiseConsoleControl(plat::CTRL_LOGOFF_EVENT));
    // A is never called because B, called just before it, answered TRUE and stopped the chain.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"C 5 kdx-console", "B 5 kdx-console"}));

    ASSERT_TRUE(plat::SetConsoleCtrlHandler(b, plat::FALSE));
    // With B removed, both C and A answer FALSE, so the raise reports FALSE after calling both.
    EXPECT_FALSE(plat::raiseConsoleControl(plat::CTRL_SHUTDOWN_EVENT));  // nothing ends the process here
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"C 6 kdx-console", "A 6 kdx-console"}));

    ASSERT_TRUE(plat::SetConsoleCtrlHandler(a, plat::FALSE));
    ASSERT_TRUE(plat::SetConsoleCtrlHandler(c, plat::FALSE));
    EXPECT_FALSE(plat::raiseConsoleControl(plat::CTRL_C_EVENT));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
}

TEST(ConsoleControl, RemovingWhatIsNotInstalledAndTheNullHandlerAreRefused) {
    const auto a = &recordingHandler<'A', plat::FALSE>;
    struct Case {
        plat::PHANDLER_ROUTINE handler;
        BOOL add;
    };
    // The three cases are removing a handler that was never added, adding null and removing null,
    // and each must fail with ERROR_INVALID_PARAMETER.
    for (const Case& c : {Case{a, plat::FALSE}, Case{nullptr, plat::TRUE}, Case{nullptr, plat::FALSE}}) {
        SCOPED_TRACE(testing::Message() << "null=" << (c.handler == nullptr) << " add=" << c.add);
        // Clearing the error first keeps a leftover code from making the check pass.
        plat::SetLastError(0);
        EXPECT_FALSE(plat::SetConsoleCtrlHandler(c.handler, c.add));
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_PARAMETER));
    }
}

// The test program: a thread started before the handler is installed (so it does not block the signals),
// one handler that tells the parent what it received and where, answering as told.
// Both threads wait in the C library (a condition variable), where a signal is taken at once even in
// instrumented builds that hold signals back until a thread calls into the library.
std::mutex programMutex;
std::condition_variable programChanged;
// handled is the predicate the main thread waits on. answerTrue is set from the arguments before
// "ready" is sent, and the parent signals only after reading "ready".
bool handled = false;
bool answerTrue = false;

BOOL tellingHandler(DWORD type) {
    kdx::testing::tellParent(callLine('H', type));
    if (!answerTrue) return plat::FALSE;  // the program keeps waiting: only the signal can end it
    std::lock_guard lock(programMutex);
    handled = true;
    programChanged.notify_all();
    return plat::TRUE;
}

int consoleControlProgram(const std::vector<std::string>& args) {
    answerTrue = !args.empty() && args[0] == "true";
    // The loop never exits, so the thread is detached rather than joined, and returning from main
    // still ends the program.
    std::thread([] {
        plat::nameCurrentThread("early");
        std::unique_lock lock(programMutex);
        for (;;)
            programChanged.wait(lock);
    }).detach();
    if (!plat::SetConsoleCtrlHandler(&tellingHandler, plat::TRUE)) return 2;
    // The parent sends its signal only after reading this line, so the handler is always installed
    // first.
    kdx::testing::tellParent("ready");
    std::unique_lock lock(programMutex);
    // Only a TRUE answer sets handled. With FALSE this wait never ends, and the child's exit must
    // come from the signal itself.
    programChanged.wait(lock, [] { return handled; });
    return 0;
}

const bool kRegistered = kdx::testing::registerChild("console-control", &consoleControlProgram);

TEST(ConsoleControl, ASignalReachesTheHandlerOnThePlatformThreadAndEndsTheProgramWhenRefused) {
    struct Case {
        int signal;
        const char* answer;
        const char* line;
        int status;
    };
    // Status 0 means the handler answered TRUE and main returned. 128 plus the signal means the
    // refused signal ended the child. SIGINT is reported as type 0 and SIGHUP as type 2.
    constexpr Case kCases[] = {
        {SIGINT, "true", "H 0 kdx-console", 0},
        {SIGINT, "false", "H 0 kdx-console", 128 + SIGINT},
        {SIGHUP, "true", "H 2 kdx-console", 0},
        {SIGHUP, "false", "H 2 kdx-console", 128 + SIGHUP},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " answer " << c.answer);
        ChildProcess program("console-control", {c.answer});
        // Reading "ready" before kill makes sure the signal lands after the handler is installed.
        ASSERT_EQ(program.readLine(), "ready");
        ASSERT_EQ(::kill(program.pid(), c.signal), 0);
        EXPECT_EQ(program.readLine(), c.line);
        EXPECT_EQ(program.wait(), c.status);
    }
}

}  // namespace
