#pragma once
#include "platform/com/guid.h"

// The interface the loadable test module registers while it is loaded (interface_module.cpp).
namespace kdx::testing {

inline constexpr plat::IID IID_ModuleInterface{
    0x2F6C0D14, 0x8E3A, 0x4B52, {0x9C, 0x47, 0x61, 0x0B, 0x3D, 0x5E, 0x7A, 0x92}};

}  // namespace kdx::testing
