// A program for the tests that start programs: writes its process id, working folder and arguments, one a
// line, to "probe.txt" in its working folder (complete once the file exists), sleeps KDX_PROBE_SLEEP
// seconds and exits with KDX_PROBE_EXIT.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    const char* exitCode = std::getenv("KDX_PROBE_EXIT");
    const char* sleepSeconds = std::getenv("KDX_PROBE_SLEEP");
    {
        std::ofstream out("probe.tmp");
        out << ::getpid() << '\n' << std::filesystem::current_path().string() << '\n';
        for (int i = 0; i < argc; ++i)
            out << argv[i] << '\n';
    }
    std::rename("probe.tmp", "probe.txt");
    if (sleepSeconds) ::sleep(static_cast<unsigned>(std::atoi(sleepSeconds)));
    return exitCode ? std::atoi(exitCode) : 0;
}
