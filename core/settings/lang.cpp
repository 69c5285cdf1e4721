/*
 * Turns a country into a language number, the number into a code read from "serverconfig.dat", and
 * the code into the key of each text read from "lang.dat". SetLanguage has to run before
 * GetLangInfo, which uses the number it leaves in g_nLanguage; text lookups then follow the code
 * in g_strLanguage. That code is shared between threads under one lock, while a fetched text is
 * kept per thread. The screen count at the end is independent of all this.
 */
#include "core/settings/lang.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/ini.h"
#include "platform/screens.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

int g_nLanguage = 0;
QString g_strLanguage = QStringLiteral("ENG");
thread_local QString g_strLocalStr;
int g_nScreenCount = 1;
int g_gui_nPriScreenIndex = 0;

namespace {

// g_strLanguage is set by the GUI thread while any thread may look a text up.
QMutex &languageLock()
{
    // A function-local static is built on first use, and C++ makes that thread-safe, so the lock
    // is ready even for a caller running during static initialization.
    static QMutex lock;
    return lock;
}

QString currentLanguage()
{
    // The returned copy is made before the lock is released, so callers never hold a reference to
    // the shared string.
    QMutexLocker l(&languageLock());
    return g_strLanguage;
}

// The text of number n, or a null text when "lang.dat" is missing.
QString lookUp(int n)
{
    const QString file = QFile::decodeName(g_szConfigPath) + QStringLiteral("/lang.dat");
    // Checked separately because readOne would answer "0" for a missing file too, and GetLocalStr
    // has to tell the two cases apart.
    if (!QFileInfo::exists(file)) {
        Pub_LogMessage(LOG_GUI, "GetLangStr", 0, "(%s) is not exist", QFile::encodeName(file).constData());
        return QString();
    }
    // Number 12 with the code "ENG" gives the key "STRID_12/LANG_ENG".
    const QString key = QStringLiteral("STRID_%1/LANG_%2").arg(n).arg(currentLanguage());
    const QString v = slate::settings::IniFile::readOne(file, slate::settings::IniFile::Utf8, key, QStringLiteral("0"));
    // Null is reserved for a missing file, so a null value from the read becomes an empty,
    // non-null text.
    return v.isNull() ? QStringLiteral("") : v;
}

struct CountryRow
{
    int language;
    // The list only points to its elements; they live as long as the table because each row is
    // initialized in place there.
    std::initializer_list<QLocale::Country> countries;
    const char *log; // nullptr: the country's English name
};

// By Qt's enumerator names: their numbers moved between Qt versions.
const CountryRow kCountries[] = {
    {1, {QLocale::China}, "China"},
    {3, {QLocale::Poland}, nullptr},
    {4, {QLocale::Hungary}, "Hungary"},
    {5, {QLocale::Thailand}, "Thailand"},
    {6, {QLocale::Italy}, "Italy"},
    {7, {QLocale::DemocraticRepublicOfKorea, QLocale::RepublicOfKorea}, "DemocraticRepublicOfKorea or RepublicOfKorea"},
    {8, {QLocale::RussianFederation}, "RussianFederation"},
    {9, {QLocale::Netherlands}, "Netherlands"},
    {10, {QLocale::Germany}, "Germany"},
    {11, {QLocale::HongKong, QLocale::Taiwan}, "Taiwan or HongKong"},
    {12, {QLocale::Spain}, "Spain"},
    {13, {QLocale::France}, "France"},
    {14, {QLocale::Indonesia}, "Indonesia"},
    {15, {QLocale::Afghanistan, QLocale::Iran}, "Iran or Afghanistan"},
    {16,
     {QLocale::Libya, QLocale::SaudiArabia, QLocale::SyrianArabRepublic, QLocale::UnitedArabEmirates},
     "SaudiArabia or UnitedArabEmirates or LibyanArabJamahiriya or SyrianArabRepublic"},
    {17, {QLocale::Denmark}, "Denmark"},
    {18, {QLocale::Estonia}, "Estonia"},
    {19, {QLocale::Finland}, "Finland"},
    {20, {QLocale::Israel}, "Israel"},
    {21, {QLocale::Romania}, "Romania"},
    {22, {QLocale::Slovakia}, "Slovakia"},
    {23, {QLocale::Sweden}, "Sweden"},
    {24, {QLocale::CzechRepublic}, "CzechRepublic"},
};

} // namespace

int GetLangInfo()
{
    // One key of the settings file: read straight from it (the whole file is read once, later,
    // by the settings load).
    const QByteArray file = QByteArray(g_szConfigPath) + "/serverconfig.dat";
    QString code = slate::settings::IniFile::readOne(QFile::decodeName(file), slate::settings::IniFile::Utf8,
                                                     QStringLiteral("LANGUAGE/%1").arg(g_nLanguage),
                                                     QStringLiteral("0"));
    // "0" is the default passed above, so a missing file, a missing key and a stored "0" all end
    // in English.
    if (code == QLatin1String("0")) {
        Pub_LogMessage(LOG_GUI, "GetLangInfo", 6, "  g_nLanguage:%d is not support now, will set it to ENG",
                       g_nLanguage);
        code = QStringLiteral("ENG");
    }
    {
        // Only the assignment is locked; the file read and the logging work on the local copy.
        QMutexLocker l(&languageLock());
        g_strLanguage = code;
    }
    Pub_LogMessage(LOG_GUI, "GetLangInfo", 6, "current language:[%s]", code.toUtf8().constData());
    return 0;
}

QString GetLangStr(int n)
{
    return lookUp(n);
}

void GetLocalStr(int n)
{
    const QString v = lookUp(n);
    // An empty text still replaces the previous one; only null keeps it.
    if (!v.isNull())
        g_strLocalStr = v;
}

int SetLanguageForCountry(QLocale::Country country)
{
    Pub_LogMessage(LOG_GUI, "SetLanguage", 6, "  localCountry:%d", int(country));
    for (const CountryRow &row : kCountries) {
        for (QLocale::Country c : row.countries) {
            if (c != country)
                continue;
            const QByteArray name = row.log ? QByteArray(row.log) : QLocale::countryToString(country).toUtf8();
            Pub_LogMessage(LOG_GUI, "SetLanguage", 6, "  LocalCountry:%s", name.constData());
            // The first matching row wins, so a country should stand in one row only; Taiwan, for
            // example, gives 11.
            return row.language;
        }
    }
    Pub_LogMessage(LOG_GUI, "SetLanguage", 6, "  LocalCountry:Unkown Country will set language to English");
    // 2 has no row in the table and is reached only through this fallback.
    return 2;
}

void SetLanguage()
{
    g_nLanguage = SetLanguageForCountry(QLocale::system().country());
}

void GetScreenInfo()
{
    const QList<QRect> screens = slate::screenProvider().screens();
    g_nScreenCount = int(screens.size());
    g_gui_nPriScreenIndex = 0; // the provider lists the primary screen first
    Pub_LogMessage(LOG_GUI, "GetScreenInfo", 6, "  g_nScreenCount:%d, primaryScreenIndex:%d", g_nScreenCount,
                   g_gui_nPriScreenIndex);
}
