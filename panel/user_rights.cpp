/*
 * Decides administrator rights by membership of one group, whose name comes from a registry value
 * and falls back to "sudo". Both checks give a test's fixed answer first, then count root as an
 * administrator, then look up the group's id. A group the system does not know means no rights.
 * The process check reads the process's effective and supplementary groups, while the user check
 * reads the group database's list for the user.
 */
#include "panel/user_rights.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <vector>
#include "platform/base/utf.h"
#include "support/registry_key.h"

namespace {

constexpr char kDefaultGroup[] = "sudo";
std::optional<FixedRights> g_fixedRights;

// The group's id, or false when the system has no group of that name.
bool GroupId(gid_t& gid) {
    const std::string name = AdminGroupName();
    // This fixed buffer holds the entry's strings. A lookup that needs more space fails and is
    // treated as no such group.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    gid = found->gr_gid;
    return true;
}

}  // namespace

std::string AdminGroupName() {
    RegistryKey key;
    std::u16string name;
    if (key.Open(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", plat::KEY_READ) != 0 ||
        key.GetString(u"AdminGroup", name) != 0 || name.empty())
        return kDefaultGroup;
    return plat::toUtf8(name);
}

void SetRightsForTesting(std::optional<FixedRights> rights) {
    g_fixedRights = rights;
}

bool ProcessHoldsAdminGroup() {
    if (g_fixedRights) return g_fixedRights->processHoldsGroup;
    if (::geteuid() == 0) return true;
    gid_t admin = 0;
    if (!GroupId(admin)) return false;
    if (::getegid() == admin) return true;
    // The count is asked for first with 0, then the list is filled. A failing or empty answer
    // means not a member.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, admin) != groups.begin() + got;
}

bool UserIsInAdminGroup() {
    if (g_fixedRights) return g_fixedRights->userIsInGroup;
    if (::getuid() == 0) return true;
    gid_t admin = 0;
    if (!GroupId(admin)) return false;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // Starts with room for 64 groups. When that is too small, getgrouplist stores the needed
    // count, and the list is fetched again at that size.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), admin) != groups.end();
}
