#pragma once
#include "framework/include/session_agent.h"
#include "platform/com/com_object.h"

namespace sessionagent {

// The session agent: starts programs in the session it was created in, ends one only when the process
// still runs the program it was named by, and tells who sits at the console. Any thread.
class SessionAgent final : public plat::Object<ISessionAgent, ISessionAgentProperties> {
  public:
    SessionAgent() = default;

    plat::HRESULT StartProgram(plat::BSTR commandLine, plat::DWORD* processId) override;
    plat::HRESULT EndProgram(plat::BSTR executableName, plat::DWORD processId) override;
    plat::HRESULT GetProperty(plat::BSTR name, plat::BSTR* value) override;

  private:
    ~SessionAgent() override = default;
};

}  // namespace sessionagent
