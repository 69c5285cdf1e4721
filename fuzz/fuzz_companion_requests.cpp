// What a client of the companion TCP server sends: any byte stream, parsed block by block as the
// server thread parses each read.

#include "input/companion/companion.h"
#include "fuzz_support.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    slate::fuzz::scratchDir();
    QByteArray answers;
    ProcessReceivedData(data, int(size), &answers);
    return 0;
}
