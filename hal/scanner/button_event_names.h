#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// The names of the events the service sets for the scan-and-send application, and of the event the
// settings panel sets after it changed the device settings. The application creates its button events
// itself; the service only opens and sets them.

// Auto-reset, created or opened by the button thread; any process of the prefix may wait on it and set it.
inline constexpr char16_t kSettingsChangedEventName[] = u"Global\\Telqa OrvandelZRNUserSettingsChanged";

// What made the application's event fire: a button (by the mode it starts) or a sheet at the feeder.
enum class ButtonEventMode { Simplex, Duplex, FrontFeed };

// Set before the mode event of a long press.
std::u16string ConfigureEventName(std::u16string_view strFriendlyName);
// The event of `mode` on function `dwFunction`; its index counts the modes' functions one after another.
std::u16string ModeEventName(std::u16string_view strFriendlyName, ButtonEventMode mode,
                             plat::DWORD dwFunction);
