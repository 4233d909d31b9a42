#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The paper in the simulated scanner's feeder: sheets in feeding order, each with where it lies, whether
// it is printed on both sides, and what goes wrong with it.
namespace sim {

enum class Feed : std::uint8_t { Adf, FrontTray, RearTray };

// A fault of one sheet. Jam: the sheet jams as it is pulled in. JamAtExit: it is scanned, then jams on
// its way out. MultiFeed: it is pulled in together with the next one.
enum class SheetFault : std::uint8_t { None, Jam, JamAtExit, MultiFeed };

struct Sheet {
    Feed feed = Feed::Adf;
    bool printedBack = false;     // a simplex sheet's back is white paper
    std::array<bool, 2> blank{};  // front, back: nothing printed on that side
    SheetFault fault = SheetFault::None;
    std::uint32_t number = 0;  // 1, 2, ... as loaded; printed on the page
};

class PaperStack final {
  public:
    // Puts `count` sheets behind those already loaded.
    void load(Feed feed, bool duplexSheets, std::uint32_t count);
    void clear();
    // Marks the sheet `number` (as loaded); false when no such sheet waits.
    bool setFault(std::uint32_t number, SheetFault fault);
    bool setBlank(std::uint32_t number, int side);

    bool empty() const { return sheets_.empty(); }
    std::size_t size() const { return sheets_.size(); }
    // The media check's status byte: bit 0 paper present; bits 5-4 10 front tray, 01 rear tray.
    std::uint8_t mediaStatus() const;
    // Takes the next sheet out of the feeder.
    std::optional<Sheet> take();

  private:
    std::deque<Sheet> sheets_;
    std::uint32_t loaded_ = 0;
};

// Parses "<adf|front|rear> <simplex|duplex> <count>"; none when the words do not make a stack.
struct PaperLoad {
    Feed feed;
    bool duplex;
    std::uint32_t count;
};
std::optional<PaperLoad> parsePaperLoad(const std::string& text);

}  // namespace sim
