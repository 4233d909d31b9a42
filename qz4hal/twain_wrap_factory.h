#pragma once
#include <memory>
#include "qz4hal/twain_wrap.h"

// Where the engine's TWAIN wrapper comes from: the hardware-interface object asks for the one with the
// module's fixed tone table, the bare engine for a plain one. Tests install a factory of scripted wrappers.
enum class QZ4WrapKind { Plain, Over };

using QZ4WrapFactory = std::unique_ptr<CTWAINwrap> (*)(QZ4WrapKind kind);

// A new wrapper of `kind` from the installed factory; null when it cannot be made. Any thread.
std::unique_ptr<CTWAINwrap> QZ4MakeWrap(QZ4WrapKind kind);
// Installs `factory` (null: the default, CTWAINwrap or CTWAINwrapOver) and returns the one installed
// before. Any thread.
QZ4WrapFactory QZ4ReplaceWrapFactory(QZ4WrapFactory factory);
