// The design files: the input up to its first NUL byte is "commpcb.dat", the rest
// "pcbdesign.dat". Both are read as at start; every stored design is then selected (its
// geometry computed) and handed to the engine of slot 0.

#include "core/configdir.h"
#include "input/entry.h"
#include "input/multiir/pcbdesign.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

QTemporaryDir &configDir()
{
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const char *name, const uint8_t *data, size_t size)
{
    QFile f(configDir().path() + QLatin1Char('/') + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!configDir().isValid())
        return 0;
    const QByteArray path = QFile::encodeName(configDir().path());
    std::memset(g_szConfigPath, 0, sizeof g_szConfigPath);
    std::memcpy(g_szConfigPath, path.constData(), std::min<size_t>(size_t(path.size()), sizeof g_szConfigPath - 1));
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t first = nul ? size_t(nul - data) : size;
    writeFile("commpcb.dat", data, first);
    writeFile("pcbdesign.dat", data + std::min(size, first + 1), size - std::min(size, first + 1));
    g_cCommPcbTable.Clear();
    g_cPcbDesign.Clear();
    ReadCommPcbDat();
    ReadPcbDesignDat();
    auto out = std::make_unique<PcbDesignInfo>();
    for (int i = 0; i < g_cPcbDesign.m_nNum; ++i) {
        char name[PCBDESIGN_NAME_LEN + 1] = {};
        std::memcpy(name, g_cPcbDesign.m_szName[i], PCBDESIGN_NAME_LEN);
        if (g_cPcbDesign.GetParam(name, out.get()) == 1)
            HID_GetIRTubConfigInfoFromPcbdesign(out.get(), 0);
    }
    return 0;
}
