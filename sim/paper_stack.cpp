/*
 * Keeps the feeder's sheets in a queue in the order they will be fed. load appends sheets and
 * numbers them from a counter that keeps running across loads until clear resets it. setFault and
 * setBlank mark a sheet that is still waiting. take removes sheets from the front, and mediaStatus
 * reads the front sheet's feed. parsePaperLoad turns a three-word text into load arguments.
 */
#include "sim/paper_stack.h"

#include <algorithm>
#include <sstream>

namespace sim {

void PaperStack::load(Feed feed, bool duplexSheets, std::uint32_t count) {
    // Numbers carry on from earlier loads: loading 3 sheets and then 2 gives 1 to 3, then 4 and 5.
    // A count of 0 adds nothing.
    for (std::uint32_t i = 0; i < count; ++i)
        sheets_.push_back(Sheet{.feed = feed, .printedBack = duplexSheets, .number = ++loaded_});
}

void PaperStack::clear() {
    sheets_.clear();
    // Numbering starts again from 1 after a clear.
    loaded_ = 0;
}

bool PaperStack::setFault(std::uint32_t number, SheetFault fault) {
    const auto it =
        std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.number == number; });
    // A sheet already taken is no longer in the queue, so it cannot be marked.
    if (it == sheets_.end()) return false;
    it->fault = fault;
    return true;
}

bool PaperStack::setBlank(std::uint32_t number, int side) {
    const auto it =
        std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.number == number; });
    // Side 0 is the front and 1 is the back; any other side is refused.
    if (it == sheets_.end() || side < 0 || side > 1) return false;
    it->blank[static_cast<std::size_t>(side)] = true;
    return true;
}

std::uint8_t PaperStack::mediaStatus() const {
    // Only the sheet fed next decides the status. An empty feeder reports 0, with no paper bit.
    if (sheets_.empty()) return 0;
    switch (sheets_.front().feed) {
        case Feed::FrontTray:
            return 0x21;
        case Feed::RearTray:
            return 0x11;
        case Feed::Adf:
            break;
    }
    // The feeder sets only the paper bit.
    return 0x01;
}

std::optional<Sheet> PaperStack::take() {
    if (sheets_.empty()) return std::nullopt;
    Sheet s = sheets_.front();
    sheets_.pop_front();
    return s;
}

std::optional<PaperLoad> parsePaperLoad(const std::string& text) {
    std::istringstream in(text);
    std::string where, sides;
    long count = -1;
    // Fails when a word or the count is missing or unreadable, or when the count is negative or
    // above 10000.
    if (!(in >> where >> sides >> count) || count < 0 || count > 10000) return std::nullopt;
    std::string rest;
    // Any word after the count rejects the whole text.
    if (in >> rest) return std::nullopt;
    PaperLoad load{Feed::Adf, false, static_cast<std::uint32_t>(count)};
    if (where == "front")
        load.feed = Feed::FrontTray;
    else if (where == "rear")
        load.feed = Feed::RearTray;
    else if (where != "adf")
        return std::nullopt;
    if (sides != "simplex" && sides != "duplex") return std::nullopt;
    load.duplex = sides == "duplex";
    return load;
}

}  // namespace sim
