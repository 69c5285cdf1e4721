// The burn tool's model files: the general configuration file (read into the burn block and
// listed), the private configuration rows, the serial-number line and the check-code list. The
// first byte picks the file; the rest is its content.

#include "burning/burn_payload.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    switch (data[0] % 3) {
    case 0: {
        const QString path = QFile::decodeName(slate::fuzz::writeInput("com.dat", data + 1, size - 1));
        const BURNCONFIG c = ReadFileContentConfig(path, [](const BOARDINFO &b) { BoardInfoListing(b, true); });
        (void)c;
        SerialPrefixOfConfigFile(path);
        break;
    }
    case 1:
        ReadPrivateConfigFile(QFile::decodeName(slate::fuzz::writeInput("pri.dat", data + 1, size - 1)));
        break;
    default:
        slate::fuzz::writeInput(MD5_LIST_FILE, data + 1, size - 1);
        CheckModelMd5(slate::fuzz::scratchDir(), QByteArray("app"), QByteArray("pri"));
        break;
    }
    return 0;
}
