// The update descriptions ("ClientUpdate.xml", "UpdateConfig.xml") as downloaded from a server:
// the input is parsed as the file's contents and every value the update reads is looked up, then the
// version comparison runs on what was found.

#include "core/settings/xmlfiles.h"
#include "shell/update/vekupdate.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XmlFiles xml(QStringLiteral("UpdateConfig.xml"),
                 QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    const QString section = QStringLiteral("Linux");
    const QString version = xml.GetValue(section, QStringLiteral("Version"));
    for (const char *key : {"md5", "url", "name", "LastUpdateTime"})
        slate::update::IsPlainFileName(xml.GetValue(section, QLatin1String(key)));
    xml.GetValue(QStringLiteral("Updater"), QStringLiteral("UpdateConfigUrl"));
    slate::update::CompareVersionTexts(version, xml.GetValue(QStringLiteral("Updater"), QStringLiteral("Version")));
    return 0;
}
