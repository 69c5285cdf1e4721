#pragma once
// Checks the settings window applies to what it loads and stores.

#include <QRegExp>
#include <QString>

// An IPv4 address "a.b.c.d" with every part 0..255 (matched whole).
const QRegExp &ipv4Pattern();
// A MAC address of six hexadecimal pairs joined by "-" (matched whole).
const QRegExp &macPattern();

// lang.dat text shown when a chosen path or a Wi-Fi box text does not fit its settings field.
enum { kTextTooLong = 900 };
// lang.dat text shown in red beside the TUIO port when it is outside 1 to 65535.
enum { kTextTuioPortRange = 901 };

// Copies text into a zero-terminated field of cap bytes, cleared first. Refuses (false, field
// unchanged) a text that does not fit with its terminator.
bool copyBounded(char *field, int cap, const QByteArray &text);
