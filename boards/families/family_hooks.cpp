/*
 * Keeps one hook table for the whole program; resetting replaces it with empty hooks.
 */
#include "boards/families/family_hooks.h"

namespace {
FamilyHooks g_hooks;
}

FamilyHooks &familyHooks()
{
    return g_hooks;
}

void resetFamilyHooks()
{
    g_hooks = FamilyHooks();
}
