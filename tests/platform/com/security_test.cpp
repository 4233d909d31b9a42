/*
 * Tests security identifiers, access tokens and security descriptors. SIDs are built with
 * CreateWellKnownSid or detail::makeSid and read back as text through detail::sidText. The process
 * token reports the effective user and group as S-1-22-1- and S-1-22-2- SIDs that carry the uid
 * and gid. A descriptor built from two such SIDs and an ACL with one world entry is flattened by
 * MakeSelfRelativeSD. decodeSelfRelativeDescriptor must decode that block and refuse blocks whose
 * parts run outside them.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <array>
#include <cstring>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/com/access_token.h"
#include "platform/com/security_descriptor.h"
#include "platform/com/security_ids.h"
#include "platform/kernel/handle.h"

namespace {

using namespace plat;

// Builds the text expected for a uid or gid, with kind "1" for a user and "2" for a group; for
// example ("1", 1000) gives S-1-22-1-1000.
std::u16string uidSid(const char* kind, unsigned id) {
    const std::string text = std::string("S-1-22-") + kind + "-" + std::to_string(id);
    return std::u16string(text.begin(), text.end());
}

// Uses the two-call pattern. The first call, with no buffer, must fail with
// ERROR_INSUFFICIENT_BUFFER and report the size, and the second fills a buffer of exactly that
// size.
std::vector<BYTE> tokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS infoClass) {
    DWORD needed = 0;
    EXPECT_FALSE(GetTokenInformation(token, infoClass, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetTokenInformation(token, infoClass, info.data(), needed, &needed));
    return info;
}

// Reads exactly GetLengthSid bytes and gives "?" when sidText cannot decode them, so a failure
// shows up in the compared text.
std::u16string textOf(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return detail::sidText(std::span<const BYTE>(bytes, GetLengthSid(sid))).value_or(u"?");
}

TEST(SecurityIds, WorldAndAccountSidsReadAsTheirTexts) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> world{};
    // A size of 4 is too small: the call fails and writes back the 12 bytes the world SID needs,
    // and the next call then succeeds with that size.
    DWORD size = 4;
    EXPECT_FALSE(CreateWellKnownSid(WinWorldSid, nullptr, world.data(), &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 12u);
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world.data(), &size));
    EXPECT_TRUE(IsValidSid(world.data()));
    EXPECT_EQ(GetLengthSid(world.data()), 12u);
    EXPECT_EQ(textOf(world.data()), u"S-1-1-0");
    const std::vector<BYTE> expected{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<BYTE>(world.begin(), world.begin() + 12), expected);

    constexpr DWORD kUser[] = {1, 70000};
    // makeSid takes the identifier authority and the sub-authorities, giving authority 22 with
    // sub-authorities 1 and 70000.
    EXPECT_EQ(detail::sidText(detail::makeSid(22, kUser)), u"S-1-22-1-70000");
}

TEST(SecurityIds, MalformedSidsAreInvalid) {
    BYTE revision2[] = {2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    BYTE tooMany[] = {1, 16, 0, 0, 0, 0, 0, 1};
    EXPECT_FALSE(IsValidSid(revision2));
    EXPECT_FALSE(IsValidSid(tooMany));
    EXPECT_FALSE(IsValidSid(nullptr));
    // An invalid SID has length 0 and leaves ERROR_INVALID_SID as the last error.
    EXPECT_EQ(GetLengthSid(revision2), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    // A SID cut short is no SID of that size.
    EXPECT_EQ(detail::sidText(std::span<const BYTE>(tooMany, 8)), std::nullopt);
}

TEST(AccessTokens, TheProcessTokenHoldsTheAccountAndNoThreadHasOne) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const UniqueHandle owner(token);
    std::vector<BYTE> user = tokenInfo(token, TokenUser);
    TOKEN_USER tokenUser;
    // The struct is copied out of the byte buffer instead of cast, so the read does not depend on
    // the vector's alignment.
    std::memcpy(&tokenUser, user.data(), sizeof tokenUser);
    EXPECT_EQ(textOf(tokenUser.User.Sid), uidSid("1", ::geteuid()));
    std::vector<BYTE> group = tokenInfo(token, TokenPrimaryGroup);
    TOKEN_PRIMARY_GROUP primary;
    std::memcpy(&primary, group.data(), sizeof primary);
    EXPECT_EQ(textOf(primary.PrimaryGroup), uidSid("2", ::getegid()));

    // Preset to a non-null value to check that the failed call clears the output.
    HANDLE threadToken = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    EXPECT_EQ(threadToken, nullptr);
}

TEST(AccessTokens, RefusesOtherHandlesAndClasses) {
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A desired access of zero is refused with ERROR_ACCESS_DENIED, even for the current process.
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), 0, &token));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const UniqueHandle owner(token);
    BYTE buffer[64];
    DWORD needed = 0;
    // Information class 2 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(2), buffer, 64, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x1234), TokenUser, buffer, 64, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The descriptor COM's permissions carry: owner and group from the token, one world entry.
TEST(SecurityDescriptor, SelfRelativeBlockDecodesToItsParts) {
    constexpr DWORD kUser[] = {1, 1000};
    constexpr DWORD kGroup[] = {2, 100};
    std::vector<BYTE> user = detail::makeSid(22, kUser);
    std::vector<BYTE> group = detail::makeSid(22, kGroup);
    std::array<BYTE, SECURITY_MAX_SID_SIZE> world{};
    DWORD worldSize = world.size();
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world.data(), &worldSize));

    // Sized for the ACL header and exactly one allowed entry for the world SID, so a second entry
    // does not fit.
    const DWORD aclSize = sizeof(ACL) + accessAllowedAceSize(world.data());
    std::vector<BYTE> aclBuffer(aclSize);
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    ASSERT_TRUE(InitializeAcl(acl, aclSize, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, COM_RIGHTS_EXECUTE, world.data()));
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, COM_RIGHTS_EXECUTE, world.data()));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);

    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, user.data(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorGroup(&absolute, group.data(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD length = 0;
    // A null buffer makes the call fail with ERROR_INSUFFICIENT_BUFFER and report the needed
    // length.
    EXPECT_FALSE(MakeSelfRelativeSD(&absolute, nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The length is the 20-byte header, two SIDs of two sub-authorities at 16 bytes each, an
    // 8-byte ACL header, and a 20-byte allowed entry holding the 12-byte world SID. The offsets
    // 20, 36 and 52 in the header below follow from this order.
    EXPECT_EQ(length, 20u + 16u + 16u + 8u + 20u);
    std::vector<BYTE> block(length);
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, block.data(), &length));
    // The header: revision, control (self-relative, DACL present), owner, group, no SACL, DACL.
    const std::vector<BYTE> header{1, 0, 0x04, 0x80, 20, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 52, 0, 0, 0};
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 20), header);

    const auto decoded = decodeSelfRelativeDescriptor(block);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->control, SE_SELF_RELATIVE | SE_DACL_PRESENT);
    EXPECT_EQ(decoded->owner, u"S-1-22-1-1000");
    EXPECT_EQ(decoded->group, u"S-1-22-2-100");
    EXPECT_TRUE(decoded->hasDacl);
    EXPECT_EQ(decoded->dacl, (std::vector<DecodedAce>{{ACCESS_ALLOWED_ACE_TYPE, 0, 1, u"S-1-1-0"}}));
}

TEST(SecurityDescriptor, DecoderRefusesBlocksWhosePartsLeaveThem) {
    // Each case below changes one byte of this valid 32-byte block, so any refusal comes from that
    // byte alone.
    std::vector<BYTE> block{1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0,    0,    1,  1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(decodeSelfRelativeDescriptor(block));
    struct Case {
        const char* what;
        std::size_t at;
        BYTE value;
    };
    const Case cases[] = {
        {"owner offset past the end", 4, 40}, {"owner sub-authority count past the end", 21, 3},
        {"DACL offset past the end", 16, 30}, {"not self-relative", 3, 0},
        {"another revision", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> broken = block;
        broken[c.at] = c.value;
        EXPECT_EQ(decodeSelfRelativeDescriptor(broken), std::nullopt);
    }
    // An ACL whose entry claims more bytes than the ACL has.
    std::vector<BYTE> acl = block;
    // Points the DACL offset at 32, the end of the 32-byte block, where the ACL bytes are
    // appended.
    acl[16] = 32;
    const std::vector<BYTE> aclBytes{2, 0, 16, 0, 1, 0, 0, 0, 0, 0, 40, 0, 1, 0, 0, 0};
    acl.insert(acl.end(), aclBytes.begin(), aclBytes.end());
    EXPECT_EQ(decodeSelfRelativeDescriptor(acl), std::nullopt);
    // A block one byte shorter than the 20-byte header is refused.
    EXPECT_EQ(decodeSelfRelativeDescriptor(std::span<const BYTE>(block).first(19)), std::nullopt);
}

}  // namespace
