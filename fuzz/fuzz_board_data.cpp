// The board data files of the configuration directory and the express-key solutions XML. The
// first byte picks the file; the rest is its content.

#include "core/pool/boarddata.h"
#include "input/multiir/pcbdesign.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    slate::fuzz::scratchDir();
    switch (data[0] % 5) {
    case 0:
        slate::fuzz::writeInput("ir_usb.dat", data + 1, size - 1);
        ReadIRUSBDat();
        break;
    case 1:
        slate::fuzz::writeInput("multi_ir.dat", data + 1, size - 1);
        ReadMultiIRDat();
        break;
    case 2:
        slate::fuzz::writeInput("commpcb.dat", data + 1, size - 1);
        ReadCommPcbDat();
        break;
    case 3:
        slate::fuzz::writeInput("pcbdesign.dat", data + 1, size - 1);
        ReadPcbDesignDat();
        break;
    default: {
        const QByteArray path = slate::fuzz::writeInput("UnifiedDevice.xml", data + 1, size - 1);
        GetXMLInfo(path.constData());
        break;
    }
    }
    return 0;
}
