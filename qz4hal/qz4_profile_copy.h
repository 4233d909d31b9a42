#pragma once
#include <functional>
#include <string_view>
#include "platform/base/types.h"

// The scan profiles of the application live in one file per scanner name under the program-files folder:
// "<program files>\Brantomel\Zentrova 4.0\Profiles\<name>.qz".
//
// For a further instance of the model (a name such as "Telqa Orvandel #2"): when the instance has no
// profile yet and `uninstalled` (asked only then) answers 0, the model's profile is copied to it, never
// over an existing file. A name with '\', '/' or ".." gets no copy: it could name a file outside the
// folder. Every failure is ignored; the application then starts the instance without a profile.
void QZ4CopyProfileOfInstance(std::u16string_view modelName, std::u16string_view instanceName,
                              const std::function<plat::DWORD()>& uninstalled);
