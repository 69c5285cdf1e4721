#include "boards/families/families_init.h"

#include "boards/families/em_serial.h"
#include "boards/families/family_hooks.h"

void BoardFamilies_Init()
{
    installFamilyHooks();
    EMCOM_Init();
}
