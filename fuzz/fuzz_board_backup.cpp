// The board backup file (flashComm.dat, one general configuration record of 788 bytes) as the
// newer-protocol connect reads it for a board whose flash record fails its check: any length,
// any content. The record on the board names the serial number the backup must match.

#include "boards/families/touch_connect.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray path = slate::fuzz::writeInput("flashComm.dat", data, size);
    COMMBOARDINFO onBoard{};
    // The serial number of the board: the backup's own one when the input is long enough to
    // hold it, so the matching path is reached too.
    if (size >= sizeof onBoard)
        std::memcpy(&onBoard, data, sizeof onBoard);
    COMMBOARDINFO out{};
    for (int boardType : {0, 1, 2, 255})
        TouchConnect_ReadBackup(path.constData(), boardType, onBoard, &out);
    TouchConnect_SameSerial(onBoard, out);
    return 0;
}
