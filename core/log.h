#pragma once

// The program's log writer and small runtime utilities shared by every module.

#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

enum {
    LOG_GUI = 0, // "debug_gui.txt"
    LOG_PUB = 1, // "debug_pub.txt"
    LOG_COM = 2, // "debug_com.txt"
    LOG_KEY = 3, // "debug_key.txt", appended and always written
};

// "COMMON/debuglevel": 0 turns off every channel but LOG_KEY; otherwise lines up to this level
// are written. Read by every thread, so atomic.
extern std::atomic<int> g_nDebugLevel;

inline bool Pub_LogWanted(int channel, int level)
{
    if (channel == LOG_KEY)
        return true;
    const int d = g_nDebugLevel.load(std::memory_order_relaxed);
    return d != 0 && level <= d;
}

// Writes one line: "[YYYY-MM-DD hh:mm:ss counter][name()]" then the formatted text and a line
// feed, flushed at once. Use Pub_LogMessage, which skips all formatting when the line is off.
void Pub_LogWrite(int channel, const char *name, int level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Pub_LogWrite with its arguments in a va_list.
void Pub_LogWriteV(int channel, const char *name, int level, const char *format, va_list args)
    __attribute__((format(printf, 4, 0)));

#define Pub_LogMessage(channel, name, level, ...)                                                                      \
    do {                                                                                                               \
        if (Pub_LogWanted((channel), (level)))                                                                         \
            Pub_LogWrite((channel), (name), (level), __VA_ARGS__);                                                     \
    } while (0)

// Logs a byte buffer as "%02X " text behind a prefix (channel and level as Pub_LogMessage).
// The header of a log line for the local time lt and its milliseconds: date, time, a day counter
// (milliseconds since midnight plus the day of the month's last digit times a day) right-aligned
// in seven places, and the caller's name. Answers what snprintf answers.
int Pub_FormatLogHeader(char *out, size_t size, const struct tm &lt, int ms, const char *name);
void Pub_LogBytes(int channel, const char *name, int level, const char *prefix, const unsigned char *data, int len);

// The folder that holds the log files: the program's "log" folder when the configuration is the
// program's own, else the configuration directory.
QString Pub_LogDir();

// Closes the open log files; a later line opens (and for channels 0..2 empties) them again, as the
// remote diagnosis wants once it packed them. Repeats of a line still counted are written as their
// summary first.
void Pub_CloseLogFiles();
// Closes the log files for the rest of the run (the program's end): a line logged afterwards, by a
// thread that outlived the quit, goes nowhere instead of opening and emptying a file again.
void Pub_EndLogFiles();
// Lets lines open the log files again after Pub_EndLogFiles (a test that runs on after a quit).
void Pub_ReopenLogFiles();

// Each log file is bounded: a line that would take it beyond this size moves it to "<name>.1"
// (replacing an older one) and starts a new file. A source writing the same text over and over
// has it written at most 10 times in 10 s; the further copies are counted and written as one
// line "repeated N more times: <text>".
constexpr int64_t Pub_kLogFileLimit = 16 * 1024 * 1024;
// Another limit (tests); 0 or less restores the default.
void Pub_SetLogFileLimit(int64_t bytes);

// Milliseconds since local midnight plus (day of month mod 10) x 86 400 000. For log headers and
// random seeds only: it jumps at midnight, so elapsed times use slate::nowMs().
int Pub_GetDayTimeMs();
int Pub_DayTimeMsAt(const QDateTime &local);

// Seeds the C generator with the day-time counter and answers its next value (0..32767).
int Pub_GetRandom();

// Removes leading and trailing bytes of value 32 or less, in place.
void Pub_TrimString(char *text);

// Parses a compiler build date ("Dec  7 2016"): year - 2000, month 1..12 (left untouched for an
// unknown month name), day. Returns the day.
int Pub_ParseBuildDate(const char *date, int *year, int *month, int *day);

// The driver version text "%02d.%02d.%02d" from the build date; also sets g_nDriverVersion.
// The buffer holds at least 16 bytes.
void Pub_GetDriverVersion(char *version);
extern int g_nDriverVersion;
// The build date of this binary in the compiler's form.
const char *Pub_BuildDateText();

// Operating-system state.
extern QString g_strOSVersion;
extern int g_nMTSupport;
extern std::atomic<int> g_nIsMTOK; // virtual driver library: 0 not tried, 1 working, 2 failed
extern int g_nWin8Family;
extern int g_nIsWin8OrLater;
int GetOSVersion();

// Display state.
extern int g_nMaxScreenWidth;
extern int g_nMaxScreenHeight;
int GetDisplayMonitorMode();
void Pub_GetMaxResolution(int *width, int *height);
int Pub_SetDisplayResolution(int width, int height);
