// A text value written into a settings file must read back unchanged, whatever its bytes: the
// first byte picks the key's spelling, the rest is the value (as UTF-8 text, as the settings
// variables hold it).

#include "fuzz_support.h"

#include <QString>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    // QSettings stores text, not bytes: only values that are valid text are in scope.
    if (value.toUtf8() != QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)))
        return 0;
    static const uint8_t header[] = "[COMMON]\nversion=1\n";
    const QByteArray path = slate::fuzz::writeInput("roundtrip.dat", header, sizeof header - 1);
    const char *key = (data[0] & 1) ? "COMMON/appPath" : "Test/value";
    ChangeConfigInfo(key, value, path.constData());
    const QString back = GetConfigString(key, path.constData());
    if (back != value) {
        std::fprintf(stderr, "value did not survive a save: %s\n", value.toUtf8().toHex(' ').constData());
        std::abort();
    }
    return 0;
}
