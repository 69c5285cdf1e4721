// The design files: the input up to its first NUL byte is "commpcb.dat", the rest
// "pcbdesign.dat". Both are read as at start (from memory: no files are written); every stored
// design is then selected (its geometry computed) and handed to the engine of slot 0.

#include "core/settings/ini.h"
#include "input/entry.h"
#include "input/multiir/pcbdesign.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t first = nul ? size_t(nul - data) : size;
    const size_t rest = std::min(size, first + 1);
    g_cCommPcbTable.Clear();
    g_cPcbDesign.Clear();
    ReadCommPcbDat(slate::settings::NoteCfgFile("commpcb.dat", QByteArray(bytes, int(first))));
    ReadPcbDesignDat(slate::settings::NoteCfgFile("pcbdesign.dat", QByteArray(bytes + rest, int(size - rest))));
    static const auto out = std::make_unique<PcbDesignInfo>();
    for (int i = 0; i < g_cPcbDesign.m_nNum; ++i) {
        char name[PCBDESIGN_NAME_LEN + 1] = {};
        std::memcpy(name, g_cPcbDesign.m_szName[i], PCBDESIGN_NAME_LEN);
        if (g_cPcbDesign.GetParam(name, out.get()) == 1)
            HID_GetIRTubConfigInfoFromPcbdesign(out.get(), 0);
    }
    return 0;
}
