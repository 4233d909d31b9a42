#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// The session agent: an object created in the console session (ZRNSessionAgent.dll) that starts and ends
// programs there and answers facts about the console's user. E_POINTER for a null pointer. Any thread.
struct ISessionAgent : plat::IUnknown {
    // Starts the program of `commandLine` (its first argument names the program) and answers its process
    // id; HRESULT_FROM_WIN32 of the start's error (2: no such program, 5: not an executable, 87: no
    // command).
    virtual plat::HRESULT StartProgram(plat::BSTR commandLine, plat::DWORD* processId) = 0;
    // Ends the process `processId` only while it runs the executable named `executableName` (a file name,
    // compared without case): E_ACCESSDENIED when it runs another program, E_INVALIDARG when no such
    // process runs.
    virtual plat::HRESULT EndProgram(plat::BSTR executableName, plat::DWORD processId) = 0;

  protected:
    ~ISessionAgent() = default;
};

// The agent's named properties, as text. "UserSID": the console user's key name under HKEY_USERS, empty
// when nobody is at the console. Any other name: E_INVALIDARG.
struct ISessionAgentProperties : plat::IUnknown {
    virtual plat::HRESULT GetProperty(plat::BSTR name, plat::BSTR* value) = 0;

  protected:
    ~ISessionAgentProperties() = default;
};

inline constexpr plat::CLSID CLSID_SessionAgent{
    0x6378A557, 0xD8FF, 0x4A2C, {0x95, 0x3F, 0x65, 0xEE, 0x36, 0x60, 0x08, 0x58}};
inline constexpr plat::IID IID_ISessionAgent{
    0xAD8DBE03, 0x8E65, 0x406E, {0x99, 0xD2, 0xB6, 0xE4, 0xE9, 0x83, 0x4A, 0xC7}};
inline constexpr plat::IID IID_ISessionAgentProperties{
    0x19100BAB, 0x1C78, 0x4964, {0x82, 0xB0, 0xBB, 0xD8, 0x56, 0x05, 0x78, 0x38}};

template <>
struct plat::InterfaceId<ISessionAgent> {
    static constexpr const IID& value = IID_ISessionAgent;
};
template <>
struct plat::InterfaceId<ISessionAgentProperties> {
    static constexpr const IID& value = IID_ISessionAgentProperties;
};
