#pragma once
#include <ostream>
#include <string>
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"

// What kdx-hal-scan says, from its main thread and from the Ctrl-C handler's thread: each call writes its
// text whole, with the tool's name in front of every line. Any thread.
class ScanConsole final {
  public:
    ScanConsole(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // Progress and results, on the standard output: "kdx-hal-scan: " + line.
    void say(const std::string& line);
    // Warnings and errors, on the standard error.
    void complain(const std::string& line);
    // Text that already carries the name in front of its lines, as it stands.
    void sayAsIs(const std::string& text);
    void complainAsIs(const std::string& text);

  private:
    plat::Mutex mutex_;
    std::ostream& out_ PLAT_GUARDED_BY(mutex_);
    std::ostream& err_ PLAT_GUARDED_BY(mutex_);
};

// An HRESULT as the tool's lines give it: "0x80040154 (REGDB_E_CLASSNOTREG)", the number alone when it has
// no name.
std::string hresultText(plat::HRESULT hr);
