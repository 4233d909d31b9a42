#pragma once
#include <array>
#include <string>
#include "support/suite_types.h"

// The scanner's button status (16 bytes), as the device sends it.
struct RudizorButtonStatus {
    BYTE Status;
    BYTE Index[5];
    BYTE FuncNum;  // the function number
    BYTE Rest[9];
};
static_assert(sizeof(RudizorButtonStatus) == 16);

// The record's trace dump: the status, the indices and the function number, one line each.
std::array<std::u16string, 3> ButtonStatusDumpLines(const RudizorButtonStatus& record);
