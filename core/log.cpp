#include "core/log.h"

#include "build_date.h"
#include "core/configdir.h"
#include "platform/log_sink.h"
#include "platform/paths.h"
#include "platform/screens.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

std::atomic<int> g_nDebugLevel{0};
int g_nDriverVersion = 0;
QString g_strOSVersion;
int g_nMTSupport = 0;
std::atomic<int> g_nIsMTOK{0};
int g_nWin8Family = 0;
int g_nIsWin8OrLater = 0;
int g_nMaxScreenWidth = 0;
int g_nMaxScreenHeight = 0;

namespace {

const char *const kLogFiles[4] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt", "debug_key.txt"};

struct Channel
{
    std::mutex lock;
    FILE *file = nullptr;
};
Channel g_channels[4];

} // namespace

QString Pub_LogDir()
{
    char cfg[400] = {0};
    if (Pub_GetUserDataPath(cfg, sizeof cfg) == 3)
        return QString::fromLocal8Bit(g_szAppDir) + QStringLiteral("/log");
    return QString::fromLocal8Bit(cfg);
}

namespace {

FILE *openChannel(int channel)
{
    const QString dir = Pub_LogDir();
    if (dir.isEmpty())
        return nullptr;
    slate::paths::makePrivateDir(dir);
    // No log goes into a folder someone else controls (a link to a system folder included).
    if (!slate::paths::unsafeFolderReason(dir).isEmpty())
        return nullptr;
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(kLogFiles[channel]));
    // Never follow a link planted where a log file should be.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= channel == LOG_KEY ? O_APPEND : O_TRUNC;
    const int fd = ::open(path.constData(), flags, 0600);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, channel == LOG_KEY ? "a" : "w");
    if (!f)
        ::close(fd);
    return f;
}

// The platform layer's own lines (message bus) go to the PUB channel.
const bool g_platformLogSinkInstalled = [] {
    slate::platform::setLogSink({[](int level) { return Pub_LogWanted(LOG_PUB, level); },
                                 [](const char *name, int level, const char *format, va_list args) {
                                     Pub_LogWriteV(LOG_PUB, name, level, format, args);
                                 }});
    return true;
}();

} // namespace

void Pub_LogWrite(int channel, const char *name, int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Pub_LogWriteV(channel, name, level, format, ap);
    va_end(ap);
}

int Pub_FormatLogHeader(char *out, size_t size, const struct tm &lt, int ms, const char *name)
{
    const int counter =
        ((lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) * 1000 + ms) + (lt.tm_mday % 10) * 86400000;
    return std::snprintf(out, size, "[%02d-%02d-%02d %02d:%02d:%02d %7d][%s()]", lt.tm_year + 1900, lt.tm_mon + 1,
                         lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, counter, name);
}

void Pub_LogWriteV(int channel, const char *name, int level, const char *format, va_list args)
{
    if (!name || !format || channel < 0 || channel > 3)
        return;
    if (!Pub_LogWanted(channel, level))
        return;

    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm lt;
    ::localtime_r(&tv.tv_sec, &lt);

    char stackBuf[1024];
    int n = Pub_FormatLogHeader(stackBuf, sizeof stackBuf, lt, int(tv.tv_usec / 1000), name);
    if (n < 0)
        return;
    std::string line;
    char *text = stackBuf;
    size_t used = size_t(n) < sizeof stackBuf ? size_t(n) : sizeof stackBuf - 1;
    va_list ap;
    va_copy(ap, args);
    va_list ap2;
    va_copy(ap2, args);
    const int m = std::vsnprintf(stackBuf + used, sizeof stackBuf - used, format, ap);
    va_end(ap);
    if (m < 0) {
        va_end(ap2);
        return;
    }
    if (used + size_t(m) + 1 >= sizeof stackBuf) {
        // Long line: format again into a buffer that fits.
        line.assign(stackBuf, used);
        line.resize(used + size_t(m) + 1);
        std::vsnprintf(line.data() + used, size_t(m) + 1, format, ap2);
        line.resize(used + size_t(m));
        line.push_back('\n');
    } else {
        used += size_t(m);
        stackBuf[used++] = '\n';
    }
    va_end(ap2);
    const char *out = line.empty() ? text : line.data();
    const size_t outLen = line.empty() ? used : line.size();

    Channel &ch = g_channels[channel];
    std::lock_guard<std::mutex> g(ch.lock);
    if (!ch.file)
        ch.file = openChannel(channel);
    if (!ch.file)
        return;
    std::fwrite(out, 1, outLen, ch.file);
    std::fflush(ch.file);
}

void Pub_LogBytes(int channel, const char *name, int level, const char *prefix, const unsigned char *data, int len)
{
    if (!Pub_LogWanted(channel, level) || !data || len < 0)
        return;
    std::string hex;
    hex.reserve(size_t(len) * 3);
    char b[4];
    for (int i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02X ", data[i]);
        hex += b;
    }
    Pub_LogWrite(channel, name, level, "%s%s", prefix ? prefix : "", hex.c_str());
}

void Pub_CloseLogFiles()
{
    for (Channel &ch : g_channels) {
        std::lock_guard<std::mutex> g(ch.lock);
        if (ch.file) {
            std::fclose(ch.file);
            ch.file = nullptr;
        }
    }
}

int Pub_DayTimeMsAt(const QDateTime &local)
{
    const QTime t = local.time();
    return t.msecsSinceStartOfDay() + (local.date().day() % 10) * 86400000;
}

int Pub_GetDayTimeMs()
{
    return Pub_DayTimeMsAt(QDateTime::currentDateTime());
}

int Pub_GetRandom()
{
    std::srand(unsigned(Pub_GetDayTimeMs()));
    return std::rand() % 32768;
}

void Pub_TrimString(char *text)
{
    if (!text)
        return;
    size_t len = std::strlen(text);
    size_t start = 0;
    while (start < len && static_cast<unsigned char>(text[start]) <= 32)
        ++start;
    while (len > start && static_cast<unsigned char>(text[len - 1]) <= 32)
        --len;
    if (start > 0)
        std::memmove(text, text + start, len - start);
    text[len - start] = 0;
}

int Pub_ParseBuildDate(const char *date, int *year, int *month, int *day)
{
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!date || !year || !month || !day)
        return 0;
    const size_t len = std::strlen(date);
    if (len < 4) {
        *year = -2000;
        *day = 0;
        return 0;
    }
    *year = std::atoi(date + len - 4) - 2000;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, months[i], 3) == 0)
            *month = i + 1;
    // The day lies between the month name and the year.
    char mid[16] = {0};
    if (len > 7) {
        const size_t n = std::min(sizeof mid - 1, len - 4 - 3);
        std::memcpy(mid, date + 3, n);
    }
    Pub_TrimString(mid);
    *day = std::atoi(mid);
    return *day;
}

const char *Pub_BuildDateText()
{
    return SLATE_BUILD_DATE;
}

void Pub_GetDriverVersion(char *version)
{
    int y = 0, m = 0, d = 0;
    Pub_ParseBuildDate(SLATE_BUILD_DATE, &y, &m, &d);
    if (version)
        std::snprintf(version, 16, "%02d.%02d.%02d", y, m, d);
    g_nDriverVersion = y * 65536 + m * 256 + d;
}

int GetOSVersion()
{
    // Linux is not in the Windows edition table: its "any other value" row applies (multi-touch
    // supported), with the system's own name as the text.
    g_strOSVersion.clear();
    g_nMTSupport = 1;
    Pub_LogMessage(LOG_GUI, "GetOSVersion", 3, "unkown os (0x%x)", 0u);
    QString name;
    if (!slate::sys::osReleaseName(&name)) {
        Pub_LogMessage(LOG_GUI, "GetOSVersion", 3, "   GetVersionEx error! Windows7 Version");
        return -1;
    }
    g_strOSVersion = name;
    Pub_LogMessage(LOG_GUI, "GetOSVersion", 6, "%s", g_strOSVersion.toLocal8Bit().constData());
    return 0;
}

int GetDisplayMonitorMode()
{
    const QList<int> adapters = slate::screenProvider().monitorsPerAdapter();
    for (int a = 0; a < adapters.size(); ++a) {
        int count = 0;
        for (int m = 0; m < adapters[a]; ++m) {
            Pub_LogMessage(LOG_GUI, "GetDisplayMonitorMode", 6, "display[%d] monitor[%d]", a, m);
            if (m <= 1 && ++count >= 2)
                return 2;
        }
    }
    return 0;
}

void Pub_GetMaxResolution(int *width, int *height)
{
    int bw = 0, bh = 0;
    for (const QSize &s : slate::screenProvider().modes()) {
        if (s.width() >= bw && s.height() >= bh) {
            bw = s.width();
            bh = s.height();
        }
    }
    if (width)
        *width = bw;
    if (height)
        *height = bh;
}

int Pub_SetDisplayResolution(int width, int height)
{
    return slate::screenProvider().setMode(width, height);
}
