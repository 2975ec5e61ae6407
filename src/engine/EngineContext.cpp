/*
 * Holds the one installed context in an atomic pointer; release and acquire let a reader that sees
 * it also see the object's earlier setup.
 */
#include "engine/EngineContext.h"

#include <atomic>

namespace {
std::atomic<const EngineContext *> installed{nullptr};
}  // namespace

EngineContext::~EngineContext() = default;

const EngineContext *EngineContext::Current() { return installed.load(std::memory_order_acquire); }

void EngineContext::Install(const EngineContext *context) { installed.store(context, std::memory_order_release); }
