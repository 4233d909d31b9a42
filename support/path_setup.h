#pragma once

// The one-time set-up of the process's "Path" that lets each deliverable find the maker's shared
// modules: the common-files maker folder goes in front, and a marker variable says it is done, so every
// later call in the process (another deliverable loaded into it) changes nothing. Child processes inherit
// both.

// The marker the deliverables use; its value is "true".
inline constexpr const char16_t* kMakerPathMarker = u"Brantomel2010";

// Builds the common-files maker folder into this module's buffer and prepends it; false when the folder
// query or the prepend fails.
bool AddMakerCommonFilesToPath(const char16_t* marker);
// The driver's form, with the marker fixed inside.
bool AddMakerCommonFilesToPath();

// True at once when the marker exists; false when "Path" is missing or empty; otherwise stores the maker
// folder + ";" + the old "Path" and sets the marker. Any failure leaves "Path" unchanged.
bool PrependMakerFolderToPath(const char16_t* marker);
