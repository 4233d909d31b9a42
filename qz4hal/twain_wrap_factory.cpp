/*
 * Keeps the process-wide wrapper factory in an atomic function pointer, so making and replacing
 * wrappers can happen on any thread.
 */
#include "qz4hal/twain_wrap_factory.h"

#include <atomic>
#include <new>
#include "qz4hal/twain_wrap_over.h"

namespace {

std::unique_ptr<CTWAINwrap> defaultFactory(QZ4WrapKind kind) {
    // The nothrow new gives a null pointer when allocation fails.
    if (kind == QZ4WrapKind::Over) return std::unique_ptr<CTWAINwrap>(new (std::nothrow) CTWAINwrapOver);
    return std::unique_ptr<CTWAINwrap>(new (std::nothrow) CTWAINwrap);
}

std::atomic<QZ4WrapFactory> g_factory{defaultFactory};

}  // namespace

std::unique_ptr<CTWAINwrap> QZ4MakeWrap(QZ4WrapKind kind) {
    return g_factory.load()(kind);
}

QZ4WrapFactory QZ4ReplaceWrapFactory(QZ4WrapFactory factory) {
    // A null argument restores the default, so g_factory is never null and QZ4MakeWrap can call it
    // directly.
    return g_factory.exchange(factory ? factory : defaultFactory);
}
