/*
 * Keeps the latest button report of a device under a mutex: Record replaces it from each packet,
 * and readers take presses out so each is reported once.
 */
#include "lld/core/button_table.h"

namespace {

// Report packet layout.
constexpr BYTE kReportsButtons = 0x80;
constexpr BYTE kLongPresses = 0x40;
constexpr BYTE kButtonCountMask = 0x0F;
constexpr std::size_t kFunctionByte = 6;

}  // namespace

void ButtonTable::Record(std::span<const BYTE> packet) {
    if (packet.empty()) return;
    // Bytes past the packet's end read as 0, so a short packet still parses.
    const auto at = [packet](std::size_t i) -> BYTE { return i < packet.size() ? packet[i] : 0; };
    Contents next;
    next.function = at(kFunctionByte);
    const BYTE head = at(0);
    // Example: head 0xC2 is a button report of long presses with count 2, so the button numbers in
    // bytes 1 and 2 are marked long; numbers from kButtonCount up are ignored.
    if (head & kReportsButtons) {
        const BYTE press = (head & kLongPresses) ? kLongPress : kShortPress;
        const std::size_t count = head & kButtonCountMask;
        for (std::size_t i = 1; i <= count; ++i) {
            const BYTE button = at(i);
            if (button < kButtonCount) next.entries[button] = press;
        }
    }
    plat::MutexLock guard(m_lock);
    m_contents = next;
}

BYTE ButtonTable::TakeButton(std::size_t button) {
    if (button >= kButtonCount) return kNoPress;
    plat::MutexLock guard(m_lock);
    const BYTE entry = m_contents.entries[button];
    m_contents.entries[button] = kNoPress;
    return entry;
}

ButtonTable::Contents ButtonTable::TakeAll() {
    plat::MutexLock guard(m_lock);
    Contents taken = m_contents;
    // The function number stays in place; only presses are cleared.
    m_contents.entries.fill(kNoPress);
    return taken;
}

BYTE ButtonTable::FunctionNumber() const {
    plat::MutexLock guard(m_lock);
    return m_contents.function;
}

std::shared_ptr<ButtonTable> ProcessButtonTable() {
    // A button thread holds its own reference, so the table outlives this one at unload.
    static const std::shared_ptr<ButtonTable> table = std::make_shared<ButtonTable>();
    return table;
}
