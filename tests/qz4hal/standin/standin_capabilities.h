#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "tests/qz4hal/standin/standin_knobs.h"

// The stand-in's capability table: for every capability of the catalogue its item type, the container it
// answers MSG_GET with, the values it accepts and its current value. Values are kept as 64-bit numbers
// (signed types sign-extended, FIX32 as its signed 32-bit bits); FIX32 lengths are kept in inches and shown
// in the current units; texts (mode names, halftones) are kept as lists of names.
struct StandInCapability {
    TW_UINT16 cap = 0;
    TW_UINT16 type = 0;
    TW_UINT16 getKind = TWON_ONEVALUE;
    std::vector<std::int64_t> values;  // accepted values, in order; empty with a range or any value
    bool range = false;
    std::int64_t min = 0, max = 0, step = 1;
    bool anyValue = false;
    bool readOnly = false;
    bool length = false;
    std::int64_t current = 0;
    std::int64_t defaultValue = 0;
    bool emptyArray = false;         // an ARRAY capability set to no items
    std::vector<std::string> texts;  // for text capabilities: the names, current one at `current`
};

struct StandInMode {
    std::string name;
    bool cameraEnabled = true;
    std::int64_t compression = TWCP_NONE;
};

class StandInCapabilities final {
  public:
    explicit StandInCapabilities(const StandInKnobs& knobs);

    const StandInCapability* find(TW_UINT16 cap) const;
    TW_UINT16 units() const { return static_cast<TW_UINT16>(find(ICAP_UNITS)->current); }

    // The container bytes answering MSG_GET or MSG_GETCURRENT for `cap` in the given container kind.
    std::vector<std::uint8_t> answer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 kind) const;
    // Applies a MSG_SET container of the given kind (the bytes behind the handle); `logText` gets
    // "TYPE KIND value".
    StandInResult set(TW_UINT16 cap, TW_UINT16 kind, const std::uint8_t* container, std::string& logText);

    // A FIX32 length in inches shown in the current units, and back.
    std::int64_t inchesToUnits(std::int64_t fix) const;
    std::int64_t unitsToInches(std::int64_t fix) const;

  private:
    StandInCapability* findMutable(TW_UINT16 cap);
    std::int64_t currentOf(const StandInCapability& entry) const;

    const StandInKnobs& knobs_;
    std::map<TW_UINT16, StandInCapability> table_;
    std::vector<StandInMode> modes_;
};

// Reads an item of `type` at `at` (sign- or zero-extended), and writes one.
std::int64_t readItem(const std::uint8_t* at, TW_UINT16 type);
void writeItem(std::uint8_t* at, TW_UINT16 type, std::int64_t value);
