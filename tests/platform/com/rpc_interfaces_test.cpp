/*
 * Tests the registry of interface marshallers, which maps an IID to its stub and proxy functions.
 * Registrations are held by InterfaceRegistration objects, and their lifetimes decide what
 * findInterface returns. This includes registrations made by a module loaded with dlopen.
 * InterfaceMarshaller::waitsForOthers decides from a request's method and first argument whether a
 * call is held back.
 */
#include "platform/com/rpc_interfaces.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include "tests/platform/com/interface_module.h"

namespace {

using namespace plat;
using detail::findInterface;
using detail::InterfaceMarshaller;
using detail::InterfaceRegistration;

constexpr IID kInterface{0x6A0E4C21, 0x5B7D, 0x4F38, {0x8E, 0x19, 0x72, 0x3C, 0x4D, 0x5A, 0x6B, 0x01}};

// The two stubs return different results, so the tests can tell from the invoke pointer which
// registration answers.
bool invokeA(IUnknown*, std::uint32_t, detail::WireReader&, detail::WireWriter&, const detail::StubCall&) {
    return true;
}
bool invokeB(IUnknown*, std::uint32_t, detail::WireReader&, detail::WireWriter&, const detail::StubCall&) {
    return false;
}
HRESULT noProxy(std::shared_ptr<detail::RpcChannel>, void**) {
    return E_NOTIMPL;
}

TEST(InterfaceRegistry, TheFirstRegistrationStillHeldServesTheInterface) {
    EXPECT_EQ(findInterface(kInterface), nullptr);
    auto first =
        std::make_unique<InterfaceRegistration>(InterfaceMarshaller{kInterface, &invokeA, &noProxy, {}});
    {
        // A second registration for the same IID does not displace the first. It takes over only
        // once the first is destroyed, and the entry vanishes when both are gone.
        const InterfaceRegistration second(InterfaceMarshaller{kInterface, &invokeB, &noProxy, {}});
        ASSERT_NE(findInterface(kInterface), nullptr);
        EXPECT_EQ(findInterface(kInterface)->invoke, &invokeA);
        first.reset();
        ASSERT_NE(findInterface(kInterface), nullptr);
        EXPECT_EQ(findInterface(kInterface)->invoke, &invokeB);
    }
    EXPECT_EQ(findInterface(kInterface), nullptr);
}

// Its code goes with the module: the table must not keep pointers into it.
TEST(InterfaceRegistry, AnUnloadedModuleLeavesNoEntryBehind) {
    EXPECT_EQ(findInterface(kdx::testing::IID_ModuleInterface), nullptr);
    // Loading the module registers its interface with no further call, and closing it must remove
    // that entry again.
    void* module = ::dlopen(INTERFACE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_NE(findInterface(kdx::testing::IID_ModuleInterface), nullptr);
    ASSERT_EQ(::dlclose(module), 0);
    EXPECT_EQ(findInterface(kdx::testing::IID_ModuleInterface), nullptr);
}

TEST(InterfaceRegistry, HeldBackCallsAreNamedByMethodAndOptionallyByTheFirstArgument) {
    // Each held-back entry names a method and optionally a first argument: {4, nullopt} holds
    // every call to method 4, while {6, 21} holds method 6 only when its first i32 argument is 21.
    const InterfaceMarshaller marshaller{kInterface, &invokeA, &noProxy, {{4, std::nullopt}, {6, 21}}};
    struct Case {
        std::uint32_t method;
        std::optional<std::int32_t> first;
        bool heldBack;
    };
    const Case cases[] = {
        {4, std::nullopt, true}, {4, 21, true},  {5, std::nullopt, false}, {5, 21, false},
        {6, 21, true},           {6, 22, false}, {6, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " first " << c.first.value_or(-1));
        // The first argument is appended only when the case has one, so method 6 with no argument
        // cannot match {6, 21}.
        detail::WireWriter message({detail::MessageKind::Request, 1, kInterface, c.method});
        if (c.first) message.i32(*c.first);
        detail::WireReader reader(message.bytes());
        detail::MessageHeader header;
        // The header is read first so the reader stands at the arguments when waitsForOthers looks
        // at the first one.
        ASSERT_TRUE(reader.header(header));
        EXPECT_EQ(marshaller.waitsForOthers(c.method, reader), c.heldBack);
    }
    const InterfaceMarshaller none{kInterface, &invokeA, &noProxy, {}};
    // With no entries nothing is held back, even when the message is empty.
    EXPECT_FALSE(none.waitsForOthers(4, detail::WireReader({})));
}

}  // namespace
