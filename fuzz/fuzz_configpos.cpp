// configpos.dat of the program folder: the lines that may name the configuration directory.

#include "core/configdir.h"
#include "fuzz_support.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // The scratch folder stands in for the program folder; a file without a usable line falls
    // through to the shared data folder, kept inside the scratch folder as well.
    static const bool ready = [] {
        const QString dir = slate::fuzz::scratchDir();
        QDir().mkpath(dir + QStringLiteral("/Config"));
        QDir().mkpath(dir + QStringLiteral("/data"));
        qputenv("SLATE_DATA_DIR", QFile::encodeName(dir + QStringLiteral("/data")));
        std::strncpy(g_szAppDir, QFile::encodeName(dir).constData(), sizeof g_szAppDir - 1);
        return true;
    }();
    (void)ready;
    slate::fuzz::writeInput("Config/configpos.dat", data, size);
    char path[400];
    QStringList refused;
    Pub_GetUserDataPath(path, sizeof path, &refused);
    return 0;
}
