#include "core/settings/defaults.h"

#include <QSettings>

int WriteDefaultServerConfig(const char *path)
{
    QSettings s(QString::fromLocal8Bit(path), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    s.setValue(QStringLiteral("COMMON/debuglevel"), 0);
    s.setValue(QStringLiteral("COMMON/portable"), 0);
    s.sync();
    return s.status() == QSettings::NoError ? 0 : -1;
}
