#include "core/settings/lang.h"

#include "core/configdir.h"

#include <QFileInfo>
#include <QSettings>

QString g_strLanguage = QStringLiteral("ENG");
QString g_strLocalStr;

QString GetLangStr(int n)
{
    const QString file = QString::fromLocal8Bit(g_szConfigPath) + QStringLiteral("/lang.dat");
    if (!QFileInfo::exists(file))
        return QString();
    QSettings s(file, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    return s.value(QStringLiteral("STRID_%1/LANG_%2").arg(n).arg(g_strLanguage), QStringLiteral("0")).toString();
}

void GetLocalStr(int n)
{
    g_strLocalStr = GetLangStr(n);
}
