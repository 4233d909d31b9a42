#pragma once
#include <optional>
#include <string>

// Who counts as an administrator of the panel. The administrators' group is the one named by the REG_SZ
// AdminGroup under HKLM\Software\Brantomel\KDX ("sudo" when it is not set). Any thread.

// The group's name.
std::string AdminGroupName();
// The effective uid is 0, or the process's groups hold the group (an elevated administrator).
bool ProcessHoldsAdminGroup();
// The uid is 0, or the user's groups in the system's group database hold the group: a user added to it who
// has not logged in again counts as well (an administrator without elevation).
bool UserIsInAdminGroup();

// Tests fix both answers; std::nullopt gives the system's answers back.
struct FixedRights {
    bool processHoldsGroup;
    bool userIsInGroup;
};
void SetRightsForTesting(std::optional<FixedRights> rights);
