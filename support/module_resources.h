#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// The resources compiled into this module (kdx-rc generates the table; kdx_add_resources adds it to a
// target). Each module has its own table, as each has its own resource section.
struct ModuleResource {
    std::u16string_view type;  // "XML"
    int id;
    std::span<const unsigned char> data;
};

// Called once by the generated table at load; returns true.
bool RegisterModuleResources(std::span<const ModuleResource> resources);

// The bytes of this module's resource of that type and id, or nothing. Any thread.
std::optional<std::span<const unsigned char>> FindModuleResource(std::u16string_view type, int id);
