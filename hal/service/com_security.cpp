/*
 * Sets the service's process-wide COM security. It reads the user and primary-group SIDs from the
 * impersonation token, or else the process token, and builds a self-relative security descriptor
 * owned by them. Its DACL holds a single ACE granting COM execute rights to the world SID. The
 * descriptor is passed to CoInitializeSecurity with packet-level authentication and impersonation
 * level. Every failure is only logged, and InitializeSecurity's result stays S_OK on every path.
 */
#include <cstring>
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/security_helpers.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/last_error.h"
#include "platform/com/access_token.h"
#include "platform/com/local_server.h"
#include "platform/com/security_descriptor.h"
#include "platform/kernel/handle.h"
#include "support/traced_call.h"

namespace {

// Local definitions of the COM authentication-level, impersonation-level and capability constants
// of the same names.
constexpr plat::DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr plat::DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr plat::DWORD EOAC_NONE = 0;

}  // namespace

// A failed call that set no error code would turn into S_OK through HRESULT_FROM_WIN32, so an
// error of 0 is reported as E_FAIL.
plat::HRESULT LastErrorResult() {
    const plat::DWORD error = plat::GetLastError();
    return error ? plat::HRESULT_FROM_WIN32(error) : plat::E_FAIL;
}

// Uses the two-call pattern: the first call only asks for the size, and the second fills `info`.
// The returned SID points into `info`, so it is valid only while `info` is neither destroyed nor
// reassigned. It is null when either call fails.
plat::PSID TokenSid(plat::HANDLE token, plat::TOKEN_INFORMATION_CLASS infoClass,
                    std::vector<plat::BYTE>& info) {
    plat::DWORD needed = 0;
    plat::GetTokenInformation(token, infoClass, nullptr, 0, &needed);
    info.assign(needed, 0);
    if (!needed || !plat::GetTokenInformation(token, infoClass, info.data(), needed, &needed)) return nullptr;
    // Both blocks start with the SID's pointer.
    plat::PSID sid = nullptr;
    // memcpy reads the pointer from the byte buffer without relying on the buffer's alignment.
    std::memcpy(&sid, info.data(), sizeof sid);
    return sid;
}

// The ACL buffer is sized as the ACL header plus one access-allowed ACE for the world SID, which
// is exactly the one ACE added. The owner and group are marked as not defaulted. The absolute
// descriptor lives on the stack, so it is copied into `block` in self-relative form with another
// size-then-fill call pair.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::MakeComSecurity(void* owner, void* group,
                                                               std::vector<plat::BYTE>& block) {
    plat::BYTE world[plat::SECURITY_MAX_SID_SIZE];
    plat::DWORD worldSize = sizeof world;
    if (!plat::CreateWellKnownSid(plat::WinWorldSid, nullptr, world, &worldSize)) return LastErrorResult();
    const plat::DWORD aclSize =
        static_cast<plat::DWORD>(sizeof(plat::ACL)) + plat::accessAllowedAceSize(world);
    std::vector<plat::BYTE> aclBuffer(aclSize);
    auto* acl = reinterpret_cast<plat::PACL>(aclBuffer.data());
    plat::SECURITY_DESCRIPTOR absolute;
    if (!plat::InitializeAcl(acl, aclSize, plat::ACL_REVISION) ||
        !plat::AddAccessAllowedAce(acl, plat::ACL_REVISION, plat::COM_RIGHTS_EXECUTE, world) ||
        !plat::InitializeSecurityDescriptor(&absolute, plat::SECURITY_DESCRIPTOR_REVISION) ||
        !plat::SetSecurityDescriptorOwner(&absolute, owner, plat::FALSE) ||
        !plat::SetSecurityDescriptorGroup(&absolute, group, plat::FALSE) ||
        !plat::SetSecurityDescriptorDacl(&absolute, plat::TRUE, acl, plat::FALSE))
        return LastErrorResult();
    plat::DWORD length = 0;
    plat::MakeSelfRelativeSD(&absolute, nullptr, &length);
    block.assign(length, 0);
    if (!length || !plat::MakeSelfRelativeSD(&absolute, block.data(), &length)) return LastErrorResult();
    return plat::S_OK;
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::InitializeSecurity() {
    plat::HRESULT hr = plat::S_OK;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::InitializeSecurity");
    trace.input(&hr);
    // The thread's token when it impersonates someone, else the process's.
    plat::HANDLE token = nullptr;
    // OpenAsSelf TRUE opens the thread token with the process's own identity. When the thread is
    // not impersonating, this call fails and the process token is used instead.
    if (!plat::OpenThreadToken(plat::GetCurrentThread(), plat::TOKEN_QUERY, plat::TRUE, &token) &&
        !plat::OpenProcessToken(plat::GetCurrentProcess(), plat::TOKEN_QUERY, &token)) {
        LogError(u"InitializeSecurity: no token (%d)", plat::GetLastError());
        return hr;
    }
    const plat::UniqueHandle tokenOwner(token);
    std::vector<plat::BYTE> user;
    std::vector<plat::BYTE> group;
    const plat::PSID userSid = TokenSid(token, plat::TokenUser, user);
    // The group is read only once the user SID was read, so a null group SID covers both failures.
    const plat::PSID groupSid = userSid ? TokenSid(token, plat::TokenPrimaryGroup, group) : nullptr;
    if (!groupSid) {
        LogError(u"InitializeSecurity: the token cannot be read (%d)", plat::GetLastError());
        return hr;
    }
    // The descriptor is built into the member m_ProcessSecurity, so its bytes outlive this
    // function.
    const plat::HRESULT built = MakeComSecurity(userSid, groupSid, m_ProcessSecurity);
    if (FAILED(built)) {
        LogError(u"InitializeSecurity: the security descriptor cannot be built (0x%08X)", built);
        return hr;
    }
    // Who may call stays COM-lite's rule whatever this grants: the server's own account only.
    const plat::HRESULT set =
        plat::CoInitializeSecurity(m_ProcessSecurity.data(), -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(set)) LogError(u"CoInitializeSecurity failed: hr = 0x%08X", set);
    return hr;
}

template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::MakeComSecurity(void*, void*,
                                                                              std::vector<plat::BYTE>&);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::InitializeSecurity();
