#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include "platform/base/mutex.h"
#include "support/suite_types.h"

// The presses the scanner reported on its interrupt pipe, one entry per button number, and the function
// number its indicator showed with the last report. The button thread records each report; the polling
// operations read and clear entries. A lock of the table's own (the button lock) guards both, so a press
// is either reported by a poll or kept for the next one. Any thread.
class ButtonTable final {
  public:
    static constexpr std::size_t kButtonCount = 16;
    // Entry values.
    static constexpr BYTE kNoPress = 0;
    static constexpr BYTE kShortPress = 1;
    static constexpr BYTE kLongPress = 2;

    struct Contents {
        std::array<BYTE, kButtonCount> entries{};
        BYTE function = 0;
        friend bool operator==(const Contents&, const Contents&) = default;
    };

    // Takes one report packet, given as the bytes that arrived. An empty packet changes nothing. Any other
    // replaces the whole table: its byte 6 becomes the function number, and when bit 7 of byte 0 is set,
    // each of the first (byte 0 & 0x0F) button numbers that follow marks its entry as a long press (bit 6)
    // or a short one; numbers of 16 and above are ignored. Bytes that did not arrive count as 0.
    void Record(std::span<const BYTE> packet);

    // The entry of one button, cleared as it is read; kNoPress for a number outside the table.
    BYTE TakeButton(std::size_t button);
    // All entries and the function number; every entry is cleared, the function number is kept.
    Contents TakeAll();
    // The function number of the last report.
    BYTE FunctionNumber() const;

  private:
    mutable plat::Mutex m_lock;
    Contents m_contents PLAT_GUARDED_BY(m_lock);
};

// The table of this process, shared by all its driver objects. It lives as long as the process, so a button
// thread that outlives every driver object still finds it.
std::shared_ptr<ButtonTable> ProcessButtonTable();
