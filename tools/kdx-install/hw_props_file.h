#pragma once
#include <ostream>

// The model's hardware properties file, HWProps.ini in the model folder under the 32-bit program files
// folder, with the keys the service reads at their defaults: [HAL] UpdateCountersInRegistry=0 and
// [Counters] MaxPadCount=30000, MaxRollerCount=100000, MaxCleanCount=1000. Written only when no file is
// there: a file a person edited is never changed. False, with the reason on `err`, when it cannot be.
bool writeDefaultHwProps(std::ostream& err);
