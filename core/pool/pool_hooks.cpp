/*
 * Keeps the single hook table that callers fill and read by reference.
 */
#include "core/pool/pool_hooks.h"

namespace {
PoolHooks g_hooks;
}

PoolHooks &poolHooks()
{
    return g_hooks;
}

void resetPoolHooks()
{
    g_hooks = PoolHooks{};
}
