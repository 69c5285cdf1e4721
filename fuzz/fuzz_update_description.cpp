// The update descriptions ("ClientUpdate.xml", "UpdateConfig.xml") as downloaded from a server:
// the input is written as the file and every value the update reads is looked up, then the
// version comparison runs on what was found.

#include "core/settings/xmlfiles.h"
#include "shell/update/vekupdate.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/UpdateConfig.xml");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    XmlFiles xml(path);
    const QString section = QStringLiteral("Linux");
    const QString version = xml.GetValue(section, QStringLiteral("Version"));
    for (const char *key : {"md5", "url", "name", "LastUpdateTime"})
        slate::update::IsPlainFileName(xml.GetValue(section, QLatin1String(key)));
    xml.GetValue(QStringLiteral("Updater"), QStringLiteral("UpdateConfigUrl"));
    slate::update::CompareVersionTexts(version, xml.GetValue(QStringLiteral("Updater"), QStringLiteral("Version")));
    return 0;
}
