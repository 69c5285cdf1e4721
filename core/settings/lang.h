#pragma once
// Localized texts of "lang.dat", looked up by number in the current language, the choice of the
// language from the system locale, and the screen count.

#include <QLocale>
#include <QString>

extern int g_nLanguage;       // language number 1..24; 0 asks for the system locale's language
extern QString g_strLanguage; // current language code ("CHS", "ENG", ...); "ENG" until GetLangInfo
// Result of the last GetLocalStr of the calling thread (each thread has its own copy).
extern thread_local QString g_strLocalStr;

// Sets g_strLanguage from the codes of the group LANGUAGE of "serverconfig.dat". Answers 0.
int GetLangInfo();
// The text of number n in the current language ("0" when the number is missing, empty when the
// file is missing).
QString GetLangStr(int n);
// The text of number n into g_strLocalStr; a missing file leaves it as it was.
void GetLocalStr(int n);
// Sets g_nLanguage from the system locale's country.
void SetLanguage();
// The language number of a country (2, English, for a country without a language of its own).
int SetLanguageForCountry(QLocale::Country country);

extern int g_nScreenCount;
extern int g_gui_nPriScreenIndex;
// Sets g_nScreenCount and g_gui_nPriScreenIndex from the desktop.
void GetScreenInfo();
