#include "core/settings/ini.h"

#include "core/log.h"

#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>

namespace {

// Finds the file's own spelling of "group/key", ignoring case. Empty when absent.
QString resolveKey(QSettings &s, const QString &key)
{
    if (s.contains(key))
        return key;
    for (const QString &k : s.allKeys())
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return k;
    return QString();
}

QTextCodec *systemCodec()
{
    return QTextCodec::codecForLocale();
}

} // namespace

int GetConfigValue(const char *config, const char *szConfigFilePath)
{
    if (!config || !szConfigFilePath) {
        Pub_LogMessage(LOG_GUI, "GetConfigValue", 0, "config == NULL or szConfigFilePath == NULL");
        return -1;
    }
    QSettings s(QString::fromLocal8Bit(szConfigFilePath), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    const QString key = resolveKey(s, QString::fromLocal8Bit(config));
    if (key.isEmpty())
        return -100;
    bool ok = false;
    const int v = s.value(key).toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString GetConfigString(const char *config, const char *szConfigFilePath)
{
    if (!config || !szConfigFilePath) {
        Pub_LogMessage(LOG_GUI, "GetConfigString", 0, "config == NULL or szConfigFilePath == NULL");
        return QString();
    }
    QSettings s(QString::fromLocal8Bit(szConfigFilePath), QSettings::IniFormat);
    s.setIniCodec(systemCodec());
    const QString key = resolveKey(s, QString::fromLocal8Bit(config));
    if (key.isEmpty())
        return QString();
    const QVariant v = s.value(key);
    return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

void ChangeConfigInfo(const char *config, const QVariant &value, const char *szConfigFilePath)
{
    if (!config || !szConfigFilePath) {
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 0, "config == NULL or szConfigFilePath == NULL");
        return;
    }
    if (!QFileInfo::exists(QString::fromLocal8Bit(szConfigFilePath))) {
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 3, "%s not exits", szConfigFilePath);
        return;
    }
    QSettings s(QString::fromLocal8Bit(szConfigFilePath), QSettings::IniFormat);
    s.setIniCodec(systemCodec());
    QString key = resolveKey(s, QString::fromLocal8Bit(config));
    if (key.isEmpty())
        key = QString::fromLocal8Bit(config);
    s.setValue(key, value);
    s.sync();
}
