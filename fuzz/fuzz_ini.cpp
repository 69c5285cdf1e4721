// INI files as the settings layer reads them: single keys by both the whole-file form (QSettings,
// codec UTF-8 and System) and the board data form with comments, the board data form read once
// for many keys (which must answer exactly as the single-key reads), and the XML documents of the
// online update.

#include "core/settings/xmlfiles.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray path = slate::fuzz::writeInput("input.dat", data, size);
    const slate::settings::NoteCfgFile once(path.constData());
    for (const char *key : {"COMMON/version", "COMMON/debuglevel", "LAN/IP", "1/type", "PointInfo/px0"}) {
        GetConfigValue(key, path.constData());
        GetConfigString(key, path.constData());
        const int v = GetNoteCfgValue(key, path.constData());
        const QString t = GetNoteCfgString(key, path.constData());
        const double d = GetNoteCfgDoubleValue(key, path.constData());
        const double od = once.doubleValue(key);
        if (once.value(key) != v || once.string(key) != t || !(od == d || (od != od && d != d)))
            __builtin_trap();
    }
    XmlFiles xml(QString::fromLocal8Bit(path));
    xml.GetValue(QStringLiteral("Updater"), QStringLiteral("Url"));
    return 0;
}
