#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/com/security_ids.h"

// Security descriptors as the suite builds them for COM: an absolute descriptor that points to an owner,
// a group and a DACL of access-allowed entries, turned into one self-relative block for the registry.
//
// Layouts (little-endian words):
//   ACL:   revision (2), 0, byte size (16 bits), entry count (16 bits), 0 (16 bits); then the entries
//   entry: type (0 = access allowed), flags, byte size (16 bits), access mask (32 bits), the SID
//   self-relative descriptor: revision (1), 0, control (16 bits, 0x8000 self-relative | 0x0004 DACL
//          present), then the offsets of owner, group, SACL and DACL (32 bits each, 0 = none), then the
//          owner, the group and the DACL in that order
// Any thread.
namespace plat {

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

inline constexpr DWORD ACL_REVISION = 2;
inline constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
inline constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr WORD SE_DACL_PRESENT = 0x0004;
inline constexpr WORD SE_SELF_RELATIVE = 0x8000;
// The access right COM grants with a launch or access permission.
inline constexpr DWORD COM_RIGHTS_EXECUTE = 1;

// An absolute descriptor: it points to its parts, which the caller keeps alive.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
using PSECURITY_DESCRIPTOR = void*;

// The byte size of an access-allowed entry for that SID.
PLAT_API DWORD accessAllowedAceSize(PSID sid);

// Lays an empty ACL of `length` bytes (at least its header, a multiple of 4; 87 otherwise).
PLAT_API BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
// Appends an access-allowed entry; 1344 when it does not fit the ACL's size, 1337 for an invalid SID, 1336
// for a buffer that is no ACL.
PLAT_API BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD accessMask, PSID sid);

// Lays an empty absolute descriptor (no owner, group or DACL); 1338 for another revision.
PLAT_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
PLAT_API BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
PLAT_API BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted);
PLAT_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                        BOOL defaulted);
// Copies the absolute descriptor with its parts into one block; a buffer smaller than needed answers 122
// with the size in `length`; 1338 for a descriptor that is not absolute or whose parts are invalid.
PLAT_API BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative,
                                 DWORD* length);

// A self-relative block read back, for tests and diagnostics.
struct DecodedAce {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::u16string sid;  // "S-1-1-0"
    bool operator==(const DecodedAce&) const = default;
};
struct DecodedDescriptor {
    WORD control;
    std::optional<std::u16string> owner;
    std::optional<std::u16string> group;
    bool hasDacl;
    std::vector<DecodedAce> dacl;
};
// Nothing when any offset, size or count leads outside the block or a part is malformed.
PLAT_API std::optional<DecodedDescriptor> decodeSelfRelativeDescriptor(std::span<const BYTE> block);

}  // namespace plat
