// This program links the contract and the platform and refers to no file of the contract's marshalling:
// what it finds in COM-lite's table is there because the contract registered itself at start-up, as it does
// in the service, the modules and the tools.
#include <gtest/gtest.h>
#include <optional>
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "hal/contract/izrnhal_marshal.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/rpc_interfaces.h"

namespace {

using namespace plat;
using namespace kdx::hal_contract;

// Answers UnlockScanner with a status of its own and records nothing else.
class UnlockingHal final : public Object<IZRNHAL> {
  public:
    HRESULT LockScanner(LONG, LONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockScanner(LONG* lpStatus) override {
        if (lpStatus) *lpStatus = 0x55;
        return ZRNHAL_RESULT_BUSY;
    }
    HRESULT Control(LONG, BSTR, BSTR*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Read(BSTR, BSTR, LONG) override { return E_NOTIMPL; }
};

detail::WireWriter request(std::uint32_t method) {
    return detail::WireWriter({detail::MessageKind::Request, 1, IID_IZRNHAL, method});
}

// The arguments of a request, past its header.
detail::WireReader arguments(const detail::WireWriter& message) {
    detail::WireReader reader(message.bytes());
    detail::MessageHeader header;
    EXPECT_TRUE(reader.header(header));
    return reader;
}

TEST(HalContractRegistration, AClientLinkingOnlyTheContractFindsTheProxyAndTheStub) {
    const detail::InterfaceMarshaller* marshaller = detail::findInterface(IID_IZRNHAL);
    ASSERT_NE(marshaller, nullptr);
    EXPECT_EQ(marshaller->iid, IID_IZRNHAL);
    EXPECT_NE(marshaller->createProxy, nullptr);
    ASSERT_NE(marshaller->invoke, nullptr);

    // The service runs a request through the entry it finds, as its dispatcher does.
    const ComPtr<IZRNHAL> hal(new UnlockingHal);
    detail::WireWriter unlock = request(kUnlockScanner);
    unlock.u8(1);
    detail::WireReader in = arguments(unlock);
    detail::WireWriter reply({detail::MessageKind::Reply, 1, IID_IZRNHAL, kUnlockScanner});
    ASSERT_TRUE(marshaller->invoke(hal.get(), kUnlockScanner, in, reply, {}));
    detail::WireReader answer(reply.bytes());
    detail::MessageHeader header;
    std::int32_t hr = 0, status = 0;
    ASSERT_TRUE(answer.header(header));
    ASSERT_TRUE(answer.i32(hr) && answer.i32(status) && answer.atEnd());
    EXPECT_EQ(hr, ZRNHAL_RESULT_BUSY);
    EXPECT_EQ(status, 0x55);
}

// Lock requests and connects wait for the other clients' calls; nothing else does.
TEST(HalContractRegistration, LockRequestsAndConnectsAreTheHeldBackCalls) {
    const detail::InterfaceMarshaller* marshaller = detail::findInterface(IID_IZRNHAL);
    ASSERT_NE(marshaller, nullptr);
    struct Case {
        std::uint32_t method;
        std::optional<std::int32_t> code;  // Control's control code; none: no argument at all
        bool heldBack;
    };
    const Case cases[] = {
        {kLockScanner, 1234, true},  // whatever its arguments
        {kLockScanner, std::nullopt, true},
        {kUnlockScanner, 0, false},
        {kControl, ZRNHAL_CC_OPEN_SCANNER, true},  // connecting the object to its scanner
        {kControl, ZRNHAL_CC_CLOSE_SCANNER, false},
        {kControl, ZRNHAL_CC_INFO, false},
        {kControl, ZRNHAL_CC_OPEN_SCANNER | 0x100, false},  // the whole word is compared
        {kControl, std::nullopt, false},                    // a request too short to name its code
        {kRead, ZRNHAL_CC_OPEN_SCANNER, false},
        {kRead + 1, ZRNHAL_CC_OPEN_SCANNER, false},  // no such method
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " code " << c.code.value_or(-1));
        detail::WireWriter message = request(c.method);
        if (c.code) message.i32(*c.code);
        EXPECT_EQ(marshaller->waitsForOthers(c.method, arguments(message)), c.heldBack);
    }
}

}  // namespace
