#pragma once
// Localized texts of "lang.dat", looked up by number in the current language.

#include <QString>

extern QString g_strLanguage; // current language code ("CHS", "ENG", ...)
extern QString g_strLocalStr; // result of the last GetLocalStr

// The text of number n in the current language ("0" when the number is missing, empty when the
// file is missing).
QString GetLangStr(int n);
void GetLocalStr(int n);
