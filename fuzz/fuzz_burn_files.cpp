// The burn tool's model files: the general configuration file (read into the burn block and
// listed, from its path and from its bytes), the private configuration rows (with what did not
// fit), the serial-number line and the check-code list. The first byte picks the file; the rest
// is its content.

#include "burning/burn_payload.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data + 1), int(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QString path = QFile::decodeName(slate::fuzz::writeInput("com.dat", data + 1, size - 1));
        int read = 0;
        const BURNCONFIG c = ReadFileContentConfig(path, [](const BOARDINFO &b) { BoardInfoListing(b, true); }, &read);
        const BURNCONFIG d = BuildBurnConfig(content, path, {}, &read);
        (void)c;
        (void)d;
        SerialPrefixOfConfigFile(path);
        break;
    }
    case 1: {
        ReadPrivateConfigFile(QFile::decodeName(slate::fuzz::writeInput("pri.dat", data + 1, size - 1)));
        PrivateRowsReport report;
        ParsePrivateRows(content, &report);
        break;
    }
    default:
        slate::fuzz::writeInput(MD5_LIST_FILE, data + 1, size - 1);
        CheckModelMd5(slate::fuzz::scratchDir(), QByteArray("app"), QByteArray("pri"));
        break;
    }
    return 0;
}
