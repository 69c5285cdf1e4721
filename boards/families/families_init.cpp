/*
 * Sets up the board families one after another; serial EM and the composite board, for example,
 * enter their scan function and reader thread here, so this has to run before the first device
 * scan.
 */
#include "boards/families/families_init.h"

#include "boards/families/em_serial.h"
#include "boards/families/emir_composite.h"
#include "boards/families/hid_readers.h"
#include "boards/families/touch_connect.h"
#include "boards/families/kvlb.h"
#include "boards/families/lan_em.h"
#include "boards/families/vg_em.h"
#include "boards/families/ir_common.h"
#include "boards/families/vek_wireless.h"
#include "boards/families/irmult_bulk.h"
#include "boards/families/oem_protocol.h"

void BoardFamilies_Init()
{
    EMCOM_Init();
    HIDReaders_Init();
    TouchConnect_Init();
    EMIRComposite_Init();
    KVLB_Init();
    VGEM_Init();
    LANEM_Init();
    IR_Init();
    Dongle_Init();
    IRMultBulk_Init();
    OEMBoard_Init();
}
