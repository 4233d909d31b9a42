#pragma once
#include <string>
#include <vector>
#include "support/log_interface.h"

// The module's feature-level registry: feature name -> level cell. Entries are never removed, so a cell's
// address stays valid for the life of the module and logging objects keep pointers to them.
// All functions: any thread; they take the registry lock, which lives as long as the module.

// The feature's cell; a new feature gets level 0 and is appended to the registered-name list.
LevelCell* FindOrAddFeatureLevel(std::u16string feature);

// The registered names, in the order they were first registered.
std::vector<std::u16string> GetRegisteredFeatures();

// Sets a feature's level (registering it if new), as a configuration change does.
void SetFeatureLevel(const std::u16string& feature, DWORD level);
