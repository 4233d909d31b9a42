/*
 * Builds security descriptors in memory, packs them into the little-endian self-relative layout
 * the header describes, and reads such blocks back. InitializeAcl lays an ACL and
 * AddAccessAllowedAce appends entries after the bytes usedBytes finds in use.
 * InitializeSecurityDescriptor lays an absolute descriptor, and the setters only store pointers
 * into it. MakeSelfRelativeSD checks those parts when it packs them, sizes the block and copies
 * the parts after a 20-byte header, writing each part's offset into its slot.
 * decodeSelfRelativeDescriptor checks each offset against the block before it reads there, and
 * turns SIDs into text with the security_ids helpers.
 */
#include "platform/com/security_descriptor.h"

#include <cstring>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace plat {
namespace {

constexpr std::size_t kAclHeader = 8;
constexpr std::size_t kAceHeader = 8;  // type, flags, size, mask
// Revision, padding and control take 4 bytes, then four 32-bit offsets for owner, group, SACL and
// DACL: 4 + 16 = 20.
constexpr std::size_t kRelativeHeader = 20;

// Reads little-endian whatever the host order; the span must hold index at + 1.
WORD word(std::span<const BYTE> bytes, std::size_t at) {
    return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
}

DWORD dword(std::span<const BYTE> bytes, std::size_t at) {
    return static_cast<DWORD>(word(bytes, at)) | static_cast<DWORD>(word(bytes, at + 2)) << 16;
}

void putWord(BYTE* to, WORD value) {
    to[0] = static_cast<BYTE>(value);
    to[1] = static_cast<BYTE>(value >> 8);
}

void putDword(BYTE* to, DWORD value) {
    putWord(to, static_cast<WORD>(value));
    putWord(to + 2, static_cast<WORD>(value >> 16));
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The bytes the ACL's header claims, when its header and every entry lie inside them.
std::optional<std::span<const BYTE>> aclBytes(const ACL* acl) {
    // Only the revision and the claimed size are checked here, and callers walk the entries with
    // usedBytes next; a size below 8 would leave no room for the header that usedBytes reads.
    if (!acl || acl->AclRevision != ACL_REVISION || acl->AclSize < kAclHeader) return std::nullopt;
    return std::span<const BYTE>(reinterpret_cast<const BYTE*>(acl), acl->AclSize);
}

// The byte size of the entries of an ACL's bytes: nothing when an entry is malformed or leaves them.
std::optional<std::size_t> usedBytes(std::span<const BYTE> acl) {
    const WORD count = word(acl, 4);
    std::size_t at = kAclHeader;
    for (WORD i = 0; i < count; ++i) {
        // at never exceeds acl.size(), because each step adds only a size already checked to fit,
        // so acl.size() - at cannot wrap.
        if (acl.size() - at < kAceHeader) return std::nullopt;
        const WORD size = word(acl, at + 2);
        // A size under 8 would stall the walk or let it overlap the next header. Example: a
        // 28-byte ACL with one 20-byte entry takes at from 8 to 28 and returns 28; an entry
        // claiming 24 fails, since 24 > 28 - 8.
        if (size < kAceHeader || size > acl.size() - at) return std::nullopt;
        at += size;
    }
    return at;
}

SECURITY_DESCRIPTOR* absoluteOf(PSECURITY_DESCRIPTOR descriptor) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // Self-relative blocks hold offsets, not pointers, so the setters and MakeSelfRelativeSD
    // refuse them.
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE))
        return nullptr;
    return sd;
}

// Three outcomes: nothing for a zero offset (no part), an empty string for an offset outside the
// block or bytes that hold no whole SID, and otherwise the SID's text.
std::optional<std::u16string> sidTextAt(std::span<const BYTE> block, DWORD offset) {
    if (offset == 0) return std::nullopt;
    if (offset >= block.size()) return std::u16string();  // marks a malformed block to the caller
    const auto size = detail::sidSize(block.subspan(offset));
    if (!size) return std::u16string();
    return detail::sidText(block.subspan(offset, *size));
}

}  // namespace

DWORD accessAllowedAceSize(PSID sid) {
    return static_cast<DWORD>(kAceHeader) + GetLengthSid(sid);
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    // The 16-bit AclSize field caps the length at 0xFFFF; the zeroed header starts with no
    // entries.
    if (!acl || revision != ACL_REVISION || length < kAclHeader || length % 4 != 0 || length > 0xFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    *acl = ACL{static_cast<BYTE>(ACL_REVISION), 0, static_cast<WORD>(length), 0, 0};
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD accessMask, PSID sid) {
    const auto bytes = aclBytes(acl);
    if (!bytes || revision != ACL_REVISION) return fail(ERROR_INVALID_ACL);
    const auto used = usedBytes(*bytes);
    if (!used) return fail(ERROR_INVALID_ACL);
    if (!IsValidSid(sid)) return fail(ERROR_INVALID_SID);
    const DWORD sidLength = GetLengthSid(sid);
    const std::size_t size = kAceHeader + sidLength;
    // The room left is AclSize minus the bytes in use. A 28-byte ACL holds exactly one 20-byte
    // entry for a one-sub-authority SID (8 + 12), and a second call fails.
    if (size > bytes->size() - *used) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
    BYTE* ace = reinterpret_cast<BYTE*>(acl) + *used;
    ace[0] = ACCESS_ALLOWED_ACE_TYPE;
    ace[1] = 0;
    // A SID is at most 68 bytes, so size is at most 76 and fits the 16-bit field.
    putWord(ace + 2, static_cast<WORD>(size));
    putDword(ace + 4, accessMask);
    std::memcpy(ace + kAceHeader, sid, sidLength);
    // The count rises only after the entry is written, and every earlier failure returns before
    // any byte is touched.
    ++acl->AceCount;
    return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    // Only the revision is checked; the memory must hold a whole SECURITY_DESCRIPTOR, and all of
    // it is overwritten.
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_INVALID_SECURITY_DESCR);
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{
        static_cast<BYTE>(SECURITY_DESCRIPTOR_REVISION), 0, 0, nullptr, nullptr, nullptr, nullptr};
    return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL) {
    SECURITY_DESCRIPTOR* sd = absoluteOf(descriptor);
    if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
    // The pointer is stored as given, neither copied nor checked, and the defaulted flag is
    // ignored; an invalid SID is refused only when MakeSelfRelativeSD packs the descriptor.
    sd->Owner = owner;
    return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL) {
    SECURITY_DESCRIPTOR* sd = absoluteOf(descriptor);
    if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
    sd->Group = group;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL) {
    SECURITY_DESCRIPTOR* sd = absoluteOf(descriptor);
    if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
    // With present FALSE any DACL passed in is dropped, so a cleared SE_DACL_PRESENT bit always
    // comes with a null Dacl.
    sd->Dacl = present ? dacl : nullptr;
    sd->Control = static_cast<WORD>(present ? sd->Control | SE_DACL_PRESENT : sd->Control & ~SE_DACL_PRESENT);
    return TRUE;
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* length) {
    const SECURITY_DESCRIPTOR* sd = absoluteOf(absolute);
    if (!sd || !length) return fail(ERROR_INVALID_SECURITY_DESCR);
    // The parts are checked only here, because the setters store their pointers unchecked.
    if ((sd->Owner && !IsValidSid(sd->Owner)) || (sd->Group && !IsValidSid(sd->Group)))
        return fail(ERROR_INVALID_SECURITY_DESCR);
    std::optional<std::span<const BYTE>> dacl;
    if (sd->Dacl) {
        dacl = aclBytes(sd->Dacl);
        if (!dacl || !usedBytes(*dacl)) return fail(ERROR_INVALID_SECURITY_DESCR);
    }
    const DWORD ownerSize = sd->Owner ? GetLengthSid(sd->Owner) : 0;
    const DWORD groupSize = sd->Group ? GetLengthSid(sd->Group) : 0;
    // The whole claimed AclSize is copied, free room included, not just the bytes in use.
    const DWORD daclSize = dacl ? static_cast<DWORD>(dacl->size()) : 0;
    // Example: a world SID owner (12 bytes), no group and a 28-byte DACL need 20 + 12 + 0 + 28 =
    // 60 bytes.
    const DWORD needed = static_cast<DWORD>(kRelativeHeader) + ownerSize + groupSize + daclSize;
    // A null buffer is the size query: the first call returns the needed length with
    // ERROR_INSUFFICIENT_BUFFER, and a second call with that much room fills the block.
    if (!selfRelative || *length < needed) {
        *length = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* out = static_cast<BYTE*>(selfRelative);
    // Zeroing the header leaves the offset of every absent part at 0, meaning none; the SACL slot
    // always stays 0.
    std::memset(out, 0, kRelativeHeader);
    out[0] = static_cast<BYTE>(SECURITY_DESCRIPTOR_REVISION);
    // Only the DACL-present bit carries over from the absolute control, together with the
    // self-relative flag.
    putWord(out + 2, static_cast<WORD>((sd->Control & SE_DACL_PRESENT) | SE_SELF_RELATIVE));
    DWORD at = static_cast<DWORD>(kRelativeHeader);
    // Appends a present part at the running offset and writes that offset into its slot; in the
    // 60-byte example the owner lands at 20 and the DACL at 32.
    const auto place = [&](const void* part, DWORD size, std::size_t offsetSlot) {
        if (!part) return;
        std::memcpy(out + at, part, size);
        putDword(out + offsetSlot, at);
        at += size;
    };
    place(sd->Owner, ownerSize, 4);
    place(sd->Group, groupSize, 8);
    place(dacl ? dacl->data() : nullptr, daclSize, 16);
    *length = needed;
    return TRUE;
}

std::optional<DecodedDescriptor> decodeSelfRelativeDescriptor(std::span<const BYTE> block) {
    // The 20 header bytes must be there before any of the offsets can be read.
    if (block.size() < kRelativeHeader || block[0] != SECURITY_DESCRIPTOR_REVISION) return std::nullopt;
    DecodedDescriptor decoded{word(block, 2), std::nullopt, std::nullopt, false, {}};
    if (!(decoded.control & SE_SELF_RELATIVE)) return std::nullopt;
    decoded.owner = sidTextAt(block, dword(block, 4));
    decoded.group = sidTextAt(block, dword(block, 8));
    // sidTextAt's empty string marks a bad owner or group, and it fails the whole decode; a valid
    // SID never gives empty text.
    if ((decoded.owner && decoded.owner->empty()) || (decoded.group && decoded.group->empty()))
        return std::nullopt;
    const DWORD daclOffset = dword(block, 16);
    // hasDacl follows the control bit alone, so a set bit with a zero DACL offset decodes as
    // hasDacl true with no entries.
    decoded.hasDacl = (decoded.control & SE_DACL_PRESENT) != 0;
    if (daclOffset == 0) return decoded;
    // block.size() is at least 20 here, so subtracting 8 cannot wrap, and the check leaves room
    // for the ACL header read next.
    if (daclOffset > block.size() - kAclHeader) return std::nullopt;
    const std::span<const BYTE> rest = block.subspan(daclOffset);
    const WORD aclSize = word(rest, 2);
    if (rest[0] != ACL_REVISION || aclSize < kAclHeader || aclSize > rest.size()) return std::nullopt;
    const std::span<const BYTE> acl = rest.first(aclSize);
    // Once usedBytes accepts the ACL, every entry is at least 8 bytes and lies inside it, so the
    // loop below reads without further bounds checks.
    if (!usedBytes(acl)) return std::nullopt;
    std::size_t at = kAclHeader;
    for (WORD i = 0; i < word(acl, 4); ++i) {
        const WORD size = word(acl, at + 2);
        // sidText requires the entry body to be exactly one SID, so an entry with trailing bytes
        // fails the whole decode.
        const auto sid = detail::sidText(acl.subspan(at + kAceHeader, size - kAceHeader));
        if (!sid) return std::nullopt;
        decoded.dacl.push_back({acl[at], acl[at + 1], dword(acl, at + 4), *sid});
        at += size;
    }
    return decoded;
}

}  // namespace plat
