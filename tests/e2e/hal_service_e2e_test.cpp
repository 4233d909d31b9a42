// The installed service seen from client processes as a framework client sees it: the help extractor, the
// service's raster blocks, the button thread's switch and the LCD language, and the counters page the
// scanner holds after a scan.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "hal/contract/izrnhal.h"
#include "hal/scanner/hw_props.h"
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_language.h"
#include "hal/scanner/lcd_page_rules.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/lcd_state.h"
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/memory/file_mapping.h"
#include "tests/hal/scanner/lcd_frame_render.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/installed_service_clients.h"
#include "tests/testing/read_file.h"

namespace {

namespace fs = std::filesystem;
using kdx::testing::awaitCondition;
using kdx::testing::ChildProcess;
using kdx::testing::hresultHex;
using kdx::testing::readFile;
using Frame = std::vector<plat::BYTE>;

constexpr const char* kControlRole = "hal-control-client";

const bool kReadClient =
    kdx::testing::registerChild(kdx::testing::kHalReadClientRole, &kdx::testing::halReadClientMain);

std::u16string stepEventName(const std::string& client) {
    return plat::toUtf16("KdxHalControlClientStep-" + client);
}

// A client of class 0 named by its first argument that sends one control code per further argument,
// "<code>|<pvBufIn>|<strXMLIn>" with pvBufIn "-" (VT_EMPTY), "ui4:<n>", "i4:<n>" or "ui4:pid" (its own
// process id), and tells the answer of each as "<hr> <strXMLOut>". An argument "lock" locks the scanner
// for it (waiting up to 5 s), "unlock" unlocks it, each told as "<hr>"; "wait" waits for the parent's
// step (stepControlClient) and tells nothing.
int controlClientMain(const std::vector<std::string>& args) {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    plat::UniqueHandle step(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(args.at(0)).c_str()));
    plat::ComPtr<plat::IZRNHAL> hal;
    if (plat::FAILED(kdx::testing::connectHalClient(hal))) return 1;
    const auto pid = static_cast<plat::ULONG>(::getpid());
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& call = args[i];
        plat::LONG status = 0;
        if (call == "wait") {
            plat::WaitForSingleObject(step.get(), plat::INFINITE);
            continue;
        }
        if (call == "lock" || call == "unlock") {
            const plat::HRESULT hr = call == "lock"
                                         ? hal->LockScanner(static_cast<plat::LONG>(pid), &status, 5000)
                                         : hal->UnlockScanner(&status);
            kdx::testing::tellParent(hresultHex(hr));
            continue;
        }
        const std::size_t first = call.find('|');
        const std::size_t second = call.find('|', first + 1);
        const std::string bufIn = call.substr(first + 1, second - first - 1);
        plat::VARIANT in{}, out{};
        if (bufIn != "-") {
            const std::string value = bufIn.substr(bufIn.find(':') + 1);
            in.vt = bufIn.starts_with("i4:") ? plat::VT_I4 : plat::VT_UI4;
            in.ulVal = value == "pid" ? pid : static_cast<plat::ULONG>(std::stoul(value));
        }
        plat::Bstr xmlIn(plat::toUtf16(call.substr(second + 1))), xmlOut;
        const plat::HRESULT hr =
            hal->Control(std::stol(call.substr(0, first)), xmlIn.get(), xmlOut.out(), &in, &out);
        kdx::testing::tellParent(hresultHex(hr) + " " + plat::toUtf8(xmlOut.view()));
        plat::VariantClear(&out);
    }
    return 0;
}

void stepControlClient(const std::string& name) {
    plat::UniqueHandle event(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
    plat::SetEvent(event.get());
}

const bool kControlClient = kdx::testing::registerChild(kControlRole, &controlClientMain);

// Every file and link below `folder` by its path there: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        all[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : readFile(e.path());
    }
    return all;
}

// The name of each thread of a running process but its first, by thread id, from /proc.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime starts a background thread of its own as the process starts, before anything
// can name it: it keeps the process's name.
constexpr std::ptrdiff_t kThreadsOfTheSanitizerRuntime = 1;
#else
constexpr std::ptrdiff_t kThreadsOfTheSanitizerRuntime = 0;
#endif

std::map<std::string, std::string> otherThreadNames(plat::DWORD processId) {
    std::map<std::string, std::string> names;
    const fs::path tasks = fs::path("/proc") / std::to_string(processId) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const std::string id = task.path().filename().string();
        if (id == std::to_string(processId)) continue;
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names[id] = name;
    }
    return names;
}

std::string helpRequest(const std::string& src, const std::string& dst) {
    return "36|-|<Parameters><Src>" + src + "</Src><Dst>" + dst + "</Dst></Parameters>";
}

class HalServiceEndToEnd : public kdx::testing::InstalledServiceClientsFixture {
  protected:
    void SetUp() override {
        InstalledServiceClientsFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startManager());
    }
    // The answers of one control client that sends `calls`, in order.
    std::vector<std::string> control(std::vector<std::string> calls) {
        calls.insert(calls.begin(), "client");
        ChildProcess client(kControlRole, calls);
        std::vector<std::string> answers;
        EXPECT_EQ(client.readLine(), "connected 0x00000000");
        for (std::size_t i = 1; i < calls.size(); ++i)
            answers.push_back(client.readLine());
        EXPECT_EQ(client.wait(), 0);
        return answers;
    }
    // The frames the simulated scanner holds for an LCD slot.
    std::vector<Frame> slot(int n) {
        const fs::path bin = prefix_.root() / ("slot" + std::to_string(n) + ".bin");
        EXPECT_EQ(daemon_.command("lcd " + std::to_string(n) + " " + bin.string()), "ok");
        const std::string bytes = readFile(bin);
        EXPECT_EQ(bytes.size() % kLcdFrameSize, 0u);
        std::vector<Frame> frames;
        for (std::size_t at = 0; at + kLcdFrameSize <= bytes.size(); at += kLcdFrameSize)
            frames.emplace_back(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + kLcdFrameSize));
        return frames;
    }
};

// The simulator's counters ("nvram" of its control socket) as the counters page shows them: the ADF count,
// the pad count, the roller count and the sheets since the roller was last cleared (the model keeps the ADF
// count of that moment in its flatbed counter).
LcdCounters simulatorCounters(const std::string& nvram) {
    std::map<std::string, int> field;
    std::istringstream in(nvram);
    for (std::string word; in >> word;)
        if (const std::size_t eq = word.find('='); eq != std::string::npos)
            field[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
    const int adf = field.at("simplex") + field.at("duplex");
    return {adf, field.at("pad"), field.at("roller"), adf - field.at("flatbed")};
}

TEST_F(HalServiceEndToEnd, CodeThirtySixCopiesTheHelpFileIntoTheFolderAskedForAndNothingOutsideTheDrive) {
    const fs::path c = prefix_.driveC();
    fs::create_directories(c / "Help");
    std::ofstream(c / "Help" / "KDX.chm") << "the scanner's help";
    fs::create_directories(c / "Users" / "Public" / "Help");
    const fs::path outside = prefix_.root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.chm") << "not the help";
    fs::create_directory_symlink(outside, c / "Out");
    fs::create_symlink(outside / "secret.chm", c / "Help" / "Linked.chm");
    const auto before = snapshot(outside);

    EXPECT_EQ(control({helpRequest("C:\\Help\\KDX.chm", "C:\\Users\\..\\..\\outside"),
                       helpRequest("C:\\Help\\KDX.chm", "C:\\Out"),
                       helpRequest("C:\\Help\\Linked.chm", "C:\\Users\\Public\\Help"),
                       helpRequest("C:\\Help\\None.chm", "C:\\Users\\Public\\Help"), "36|-|<Parameters/>",
                       "36|-|not a document", helpRequest("C:\\Help\\KDX.chm", "C:\\Users\\Public\\Help")}),
              std::vector<std::string>(7, "0x00000000 "));
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(snapshot(c / "Users" / "Public" / "Help"),
              (std::map<std::string, std::string>{{"KDX.chm", "the scanner's help"}}));
}

// A stack dump or `top -H` of the running service tells its threads apart: the service's own roles run
// under their names once it serves its scanner, and no thread keeps the name every new thread starts with
// or the one it would inherit from the process. (libusb names its event thread itself.)
TEST_F(HalServiceEndToEnd, EveryThreadOfTheRunningServiceIsNamedForItsRole) {
    const plat::DWORD processId = status().processId;
    ASSERT_NE(processId, 0u);
    std::string processName = readFile(fs::path("/proc") / std::to_string(processId) / "comm");
    if (!processName.empty() && processName.back() == '\n') processName.pop_back();
    const std::set<std::string> roles{"kdx-svc-main", "kdx-scanner", "kdx-buttons", "kdx-console",
                                      "kdx-com-listen"};
    std::map<std::string, std::string> names;
    std::set<std::string> found;
    EXPECT_TRUE(awaitCondition([&] {
        names = otherThreadNames(processId);
        found.clear();
        for (const auto& [id, name] : names)
            found.insert(name);
        return std::includes(found.begin(), found.end(), roles.begin(), roles.end());
    }));
    std::string all;
    for (const auto& [id, name] : names)
        all += id + "=" + name + " ";
    SCOPED_TRACE(all);
    EXPECT_FALSE(processName.empty());
    EXPECT_EQ(found.count("kdx-thread"), 0u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const auto& entry) { return entry.second == processName; }),
              kThreadsOfTheSanitizerRuntime);
}

TEST_F(HalServiceEndToEnd, RasterBlocksLiveFromCodeSixteenToSeventeen) {
    ChildProcess client(
        kControlRole,
        {"client", "16|-|<Allocate><MemSize>65536</MemSize><BlockSize>16384</BlockSize></Allocate>", "wait",
         "17|-|", "16|-|<Allocate><MemSize>65536</MemSize></Allocate>", "16|-|<Allocate", "17|-|", "wait"});
    ASSERT_EQ(client.readLine(), "connected 0x00000000");
    const std::string allocated = client.readLine();
    const std::string open = "0x00000000 <Buffer><Name>", close = "</Name></Buffer>";
    ASSERT_TRUE(allocated.starts_with(open) && allocated.ends_with(close)) << allocated;
    const std::u16string name =
        plat::toUtf16(allocated.substr(open.size(), allocated.size() - open.size() - close.size()));
    ASSERT_FALSE(name.empty());
    const auto mapped = [&] {
        return plat::UniqueHandle(plat::OpenFileMappingW(plat::FILE_MAP_WRITE, plat::FALSE, name.c_str()))
            .valid();
    };
    // The client's scanner holds the named buffer of its raster blocks until code 17.
    EXPECT_TRUE(mapped());
    stepControlClient("client");
    std::vector<std::string> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(client.readLine());
    // Without a block size: no blocks and no document; an unreadable document: E_INVALIDARG.
    EXPECT_EQ(answers,
              (std::vector<std::string>{"0x00000000 ", "0x00000000 ", "0x80070057 ", "0x00000000 "}));
    EXPECT_FALSE(mapped());
    EXPECT_EQ(plat::GetLastError(), 2u);
    stepControlClient("client");
    EXPECT_EQ(client.wait(), 0);
}

// Code 33 with a language set by code 38 draws the TWAIN screen in that language on slot 1; the button
// thread stays off until code 34, so nothing else draws there meanwhile.
TEST_F(HalServiceEndToEnd, CodeThirtyThreeShowsTheTwainScreenInTheLanguageOfCodeThirtyEight) {
    ChildProcess client(kControlRole,
                        {"client", "35|ui4:pid|", "14|-|", "lock", "33|i4:1|", "38|ui4:1042|", "33|ui4:pid|",
                         "wait", "38|-|ZH_SG", "33|ui4:pid|", "wait", "34|-|", "unlock"});
    ASSERT_EQ(client.readLine(), "connected 0x00000000");
    const auto answers = [&](int count) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            all.push_back(client.readLine());
        return all;
    };
    const auto twain = [](plat::WORD langId) {
        const int language = LcdLanguageIndex(langId);
        return std::vector<Frame>{RenderLcdFrame(LcdTexts(language).TwainReady, language)};
    };
    // A process id of another type is refused.
    EXPECT_EQ(answers(6), (std::vector<std::string>{"0x00000000 ", "0x00000000 ", "0x00000000", "0x80004005 ",
                                                    "0x00000000 ", "0x00000000 "}));
    EXPECT_EQ(slot(1), twain(1042));
    stepControlClient("client");
    // Without a VT_UI4 the language comes from the text: "zh_sg" is Simplified Chinese.
    EXPECT_EQ(answers(2), (std::vector<std::string>{"0x00000000 ", "0x00000000 "}));
    EXPECT_EQ(slot(1), twain(2052));
    EXPECT_NE(twain(2052), twain(1042));
    stepControlClient("client");
    EXPECT_EQ(answers(2), (std::vector<std::string>{"0x00000000 ", "0x00000000"}));
    EXPECT_EQ(client.wait(), 0);
}

// The read that ends the job has the counters it changed drawn once it has answered, before the client's
// next call: on the information slot while the button thread has not drawn its first pages, else on the
// function slots' counters pages. Which of the two a run meets depends on whether the button thread's first
// poll came before the client's lock (the job end's own tests hold the rule); through the service, the
// scan's counters show on one or the other while the client still holds the lock. Once the client has
// unlocked, the button thread draws them on the function slots.
TEST_F(HalServiceEndToEnd, AfterAScanTheCountersPageShowsTheSimulatorsCounters) {
    loadPaper(true, 1);
    const int language = kDefaultLcdLanguage;
    const std::string before = daemon_.command("nvram");
    ChildProcess& reader = client("reader", {.mode = "gray", .resolution = 200, .duplex = true},
                                  {"open", "read", "wait", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    ASSERT_EQ(reader.readLine(), "open 0x00000000");
    EXPECT_TRUE(reader.readLine().starts_with("read 0x00000000 6 0 2"));

    const std::string nvram = daemon_.command("nvram");
    ASSERT_TRUE(nvram.starts_with("ok ")) << nvram;
    ASSERT_NE(nvram, before);  // the scan was counted
    const LcdCounters counters = simulatorCounters(nvram);
    ReadCounterMaximums(u"KDX");
    const LcdCounterMaximums maximums = LcdState::Instance().CounterMaximums();
    // The simulated scanner's clean count is past its maximum: the page blinks in two frames.
    ASSERT_TRUE(AnyCounterAtMaximum(counters, maximums));
    const std::vector<Frame> page = {
        RenderLcdFrame(CountersPageText(language, counters), language),
        RenderLcdFrame(CountersPageText(language, counters, &maximums), language)};
    const auto drawnByTheJobsEnd = [&] {
        if (slot(9) == page) return true;
        for (const int function : {2, 4, 6, 8})
            if (slot(function) != page) return false;
        return true;
    };
    EXPECT_TRUE(kdx::testing::awaitCondition(drawnByTheJobsEnd));

    kdx::testing::stepHalReadClient("reader");
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_TRUE(kdx::testing::awaitCondition([&] { return slot(2) == page; }));
}

}  // namespace
