#include "core/settings/ini.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QTextCodec>

#include <cstring>

namespace slate::settings {

QTextCodec *systemCodec()
{
    // Qt knows no codec named "System" on Linux; the locale codec stands in, and a locale that
    // is not UTF-8 (the plain C locale of a service) still gets UTF-8 files.
    QTextCodec *c = QTextCodec::codecForLocale();
    if (c && c->mibEnum() == 106)
        return c;
    return QTextCodec::codecForName("UTF-8");
}

QMutex &iniWriteLock()
{
    static QMutex lock;
    return lock;
}

void copyText(char *dst, int cap, const QByteArray &utf8)
{
    if (!dst || cap <= 0)
        return;
    std::memset(dst, 0, size_t(cap));
    int n = std::min(int(utf8.size()), cap - 1);
    if (n < utf8.size()) {
        // Never cut inside a character: step back over continuation bytes (10xxxxxx).
        while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, utf8.constData(), size_t(n));
}

int toIntOr0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

IniFile::IniFile(const QString &path, Codec codec) : m_s(path, QSettings::IniFormat)
{
    if (codec == Utf8)
        m_s.setIniCodec("UTF-8");
    else
        m_s.setIniCodec(systemCodec());
}

QString IniFile::resolve(const QString &key)
{
    if (m_s.contains(key))
        return key;
    if (!m_indexed) {
        for (const QString &k : m_s.allKeys())
            m_lower.insert(k.toLower(), k);
        m_indexed = true;
    }
    return m_lower.value(key.toLower());
}

QString IniFile::text(const QString &key, const QString &def)
{
    const QString k = resolve(key);
    if (k.isEmpty())
        return def;
    const QVariant v = m_s.value(k);
    // An unquoted value with commas comes back as a list; the file held one text.
    return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1String(", ")) : v.toString();
}

int IniFile::integer(const QString &key, int def)
{
    const QString k = resolve(key);
    if (k.isEmpty())
        return def;
    return toIntOr0(text(k));
}

void IniFile::setValue(const QString &key, const QVariant &value)
{
    QString k = resolve(key);
    if (k.isEmpty()) {
        k = key;
        if (m_indexed)
            m_lower.insert(key.toLower(), key);
    }
    m_s.setValue(k, value);
}

bool IniFile::sync()
{
    m_s.sync();
    return m_s.status() == QSettings::NoError;
}

} // namespace slate::settings

using slate::settings::IniFile;

namespace {

bool nullArgs(const char *name, const char *config, const char *path)
{
    if (config && path)
        return false;
    Pub_LogMessage(LOG_GUI, name, 0, "config == NULL or szConfigFilePath == NULL");
    return true;
}

QString filePath(const char *path)
{
    return QFile::decodeName(path);
}
QString keyText(const char *key)
{
    return QString::fromUtf8(key);
}

// The value before the comment ("12 / remark" -> "12 "), or the whole value.
QString cutComment(const QString &v)
{
    const int slash = v.indexOf(QLatin1Char('/'));
    return slash < 0 ? v : v.left(slash);
}

} // namespace

int GetConfigValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetConfigValue", config, szConfigFilePath))
        return -1;
    IniFile f(filePath(szConfigFilePath), IniFile::Utf8);
    return f.integer(keyText(config), -100);
}

QString GetConfigString(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetConfigString", config, szConfigFilePath))
        return QString();
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    return f.text(keyText(config));
}

void ChangeConfigInfo(const char *config, const QVariant &value, const char *szConfigFilePath)
{
    if (nullArgs("ChangeConfigInfo", config, szConfigFilePath))
        return;
    if (!QFileInfo::exists(filePath(szConfigFilePath))) {
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 3, "%s not exits", szConfigFilePath);
        return;
    }
    QMutexLocker lock(&slate::settings::iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    f.setValue(keyText(config), value);
    if (!f.sync())
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 3, "write %s failed", szConfigFilePath);
    SetCfgFileAttributes(g_szConfigPath, 1);
}

void ChangeCalibrateInfo(const char *szConfigFilePath)
{
    if (!szConfigFilePath) {
        Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 0, "szConfigFilePath == NULL");
        return;
    }
    Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 6, "server.dat file full path == %s", szConfigFilePath);
    QMutexLocker lock(&slate::settings::iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        for (int p = 0; p < CALIBRATE_POINTS; ++p)
            Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 7,
                           "(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!", s, p,
                           g_pCalibratePoints[s][p].x, s, p, g_pCalibratePoints[s][p].y);
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        for (int p = 0; p < CALIBRATE_POINTS; ++p) {
            f.setValue(QStringLiteral("PointInfo%1/px%2").arg(s).arg(p), g_pCalibratePoints[s][p].x);
            f.setValue(QStringLiteral("PointInfo%1/py%2").arg(s).arg(p), g_pCalibratePoints[s][p].y);
        }
    if (!f.sync())
        Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 3, "write %s failed", szConfigFilePath);
    SetCfgFileAttributes(g_szConfigPath, 1);
}

int GetNoteCfgValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgValue", config, szConfigFilePath))
        return -1;
    IniFile f(filePath(szConfigFilePath), IniFile::Utf8);
    const QString v = f.text(keyText(config), QStringLiteral("-100")).trimmed();
    if (v.isEmpty())
        return -99;
    return slate::settings::toIntOr0(cutComment(v));
}

QString GetNoteCfgString(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgString", config, szConfigFilePath))
        return QString();
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    return cutComment(f.text(keyText(config))).trimmed();
}

double GetNoteCfgDoubleValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgDoubleValue", config, szConfigFilePath))
        return -1.0;
    IniFile f(filePath(szConfigFilePath), IniFile::Utf8);
    const QString v = f.text(keyText(config), QStringLiteral("0")).trimmed();
    if (v.isEmpty())
        return -99.0;
    bool ok = false;
    const double d = QLocale::c().toDouble(cutComment(v).trimmed(), &ok);
    return ok ? d : 0.0;
}
