// ZRNSessionAgent.dll: the session agent as an in-process server. A prefix has one session, the console's,
// so creating the agent "in the console session" creates it wherever it is asked for.
#include "framework/include/session_agent.h"
#include "framework/inproc_module/served_classes.h"
#include "framework/session_agent/session_agent_object.h"
#include "platform/com/class_factory.h"

namespace {

using namespace plat;
using framework::ServedClass;

const ServedClass kClasses[] = {
    {CLSID_SessionAgent, u"Session Agent", createInstance<sessionagent::SessionAgent>},
};

}  // namespace

std::span<const ServedClass> framework::servedClasses() {
    return kClasses;
}
