// The projector table file: the input is "projector.dat" in the configuration directory, read
// into the 32-entry table; the same bytes are also taken as one command string.

#include "peripherals/projector_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    slate::fuzz::scratchDir();
    slate::fuzz::writeInput("projector.dat", data, size);
    int count = -1;
    ReadProjectorDat(g_astProjectorInfo, count);
    if (count > MAX_PROJECTOR_NUM)
        __builtin_trap();
    ProjectorCmd cmd;
    ParseProjectorCommand(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)), cmd);
    if (cmd.nLen > PROJECTOR_CMD_MAX)
        __builtin_trap();
    return 0;
}
