/*
 * Calls a copy of the hook after releasing the lock, so a slow hook blocks nobody and a hook may
 * itself call SetUpdateHook without deadlock.
 */
#include "zu2424/TLEventListWriter.h"

#include <mutex>

namespace {

std::mutex gHookLock;
TLEventListWriter::UpdateHook gHook;  // guarded by gHookLock

}  // namespace

void TLEventListWriter::UpdateTLProject(mxProject *project)
{
    UpdateHook hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        hook = gHook;
    }
    if (hook)
        hook(project);
}

TLEventListWriter::UpdateHook TLEventListWriter::SetUpdateHook(UpdateHook hook)
{
    std::lock_guard<std::mutex> g(gHookLock);
    UpdateHook old = std::move(gHook);
    gHook = std::move(hook);
    return old;
}
