/*
 * Turns projector.dat into records and command strings into bytes. The reader walks the groups
 * from number 1, filling record g-1 from group g, and ends at the first group without a name,
 * serial code or baud rate, so models must be numbered without gaps. Serial codes, baud rate and
 * commands are kept twice: as text, for the code editor, and as the bytes derived from it. The
 * editor also calls the command parser by itself, to measure a command before saving.
 */
#include "peripherals/projector_table.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/ini.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>

ProjectorInfo g_astProjectorInfo[MAX_PROJECTOR_NUM];
int g_nValidPjtNum = 0;

namespace {

constexpr const char *kFn = "ReadProjectorDat";
constexpr const char *kFileName = "projector.dat";

// One or two hexadecimal digits: their value; anything else gives 0.
uint8_t shortItemByte(const QString &item)
{
    // An empty item skips the loop and converts to 0. A character outside Latin-1 becomes 0 in
    // toLatin1() and so fails the test.
    for (const QChar c : item)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return 0;
    return uint8_t(item.toUInt(nullptr, 16));
}

// A hexadecimal byte of CheckBit, LenBit or StopBit ("0x80" or "80"); 0 when it does not parse.
uint8_t serialCode(const QString &text)
{
    bool ok = false;
    // Base 16 takes the text with or without "0x"; only the low byte is kept, so "0x180" gives
    // 0x80.
    const uint v = text.toUInt(&ok, 16);
    return ok ? uint8_t(v & 0xFF) : 0;
}

struct CommandKey
{
    const char *key;
    ProjectorCmd ProjectorInfo::*cmd;
    QString ProjectorInfo::*text;
};

const CommandKey kCommands[] = {
    {"PowerOn", &ProjectorInfo::stPowerOn, &ProjectorInfo::strPowerOn},
    {"PowerOff", &ProjectorInfo::stPowerOff, &ProjectorInfo::strPowerOff},
    {"RGBInput", &ProjectorInfo::stRGBInput, &ProjectorInfo::strRGBInput},
    {"HDMInput", &ProjectorInfo::stHDMInput, &ProjectorInfo::strHDMInput},
    {"StandbyNormal", &ProjectorInfo::stStandbyNormal, &ProjectorInfo::strStandbyNormal},
    {"StandbySaving", &ProjectorInfo::stStandbySaving, &ProjectorInfo::strStandbySaving},
    {"ECONormal", &ProjectorInfo::stECONormal, &ProjectorInfo::strECONormal},
    {"ECOECO", &ProjectorInfo::stECOECO, &ProjectorInfo::strECOECO},
};

QByteArray keyOf(int group, const char *name)
{
    return QByteArray::number(group) + '/' + name;
}

} // namespace

int ParseProjectorCommand(const QString &value, ProjectorCmd &cmd)
{
    std::memset(&cmd, 0, sizeof cmd);
    // The value "AB":0D, quotes included, splits into a text and a hexadecimal byte and gives 41
    // 42 0D, so nLen is 3.
    const QStringList items = QString(value).replace(QLatin1Char(':'), QLatin1Char(',')).trimmed().split(
        QLatin1Char(','), Qt::KeepEmptyParts);
    // Counts also the bytes that put() drops past the limit: nLen is cut to 31 but the answer is
    // not, which is how the editor detects a command that is too long.
    int n = 0;
    auto put = [&](uint8_t b) {
        if (n < PROJECTOR_CMD_MAX)
            cmd.aData[n] = b;
        ++n;
    };
    for (const QString &item : items) {
        if (item.size() <= 2) {
            put(shortItemByte(item));
            continue;
        }
        // A quoted text: the first and last characters stand for the quotes.
        const QVector<uint> chars = item.toUcs4();
        for (int i = 1; i + 1 < chars.size(); ++i)
            put(chars[i] <= 0xFF ? uint8_t(chars[i]) : 0);
    }
    cmd.nLen = uint8_t(std::min(n, PROJECTOR_CMD_MAX));
    return n;
}

int ReadProjectorDat(ProjectorInfo *table, int &count)
{
    const QByteArray path = QByteArray(g_szConfigPath) + '/' + kFileName;
    QFile f(QFile::decodeName(path));
    // This return comes before count is reset; the editor's read-back presets its count to -1 and
    // relies on that.
    if (!table || !f.open(QIODevice::ReadOnly)) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "file:%s not exists", path.constData());
        return -1;
    }
    const QByteArray contents = f.readAll();
    // Name, the serial codes, Baudrate and supportlist follow the board data rules (a "/" starts a
    // comment); the commands are read whole, so a "/" inside one is data.
    const slate::settings::NoteCfgFile notes(path.constData(), contents);
    const slate::settings::IniValues whole(contents, slate::settings::IniFile::System);
    auto missing = [](const QByteArray &key) {
        Pub_LogMessage(LOG_GUI, kFn, 3, "no %s in %s", key.constData(), kFileName);
        return -1;
    };

    count = 0;
    // A file with two models gives count 2 and the answer -1, because group 3 has no name. The
    // record where reading stops may be partly overwritten, so only the first count records are
    // valid.
    for (int g = 1; g <= MAX_PROJECTOR_NUM; ++g) {
        ProjectorInfo &r = table[g - 1];
        QByteArray key = keyOf(g, "Name");
        const QString name = notes.string(key.constData());
        if (name.isEmpty())
            return missing(key);
        slate::settings::copyText(r.szName, int(sizeof r.szName), name);

        const struct
        {
            const char *name;
            QString ProjectorInfo::*text;
        } codes[3] = {{"CheckBit", &ProjectorInfo::strCheckBit},
                      {"LenBit", &ProjectorInfo::strLenBit},
                      {"StopBit", &ProjectorInfo::strStopBit}};
        for (int i = 0; i < 3; ++i) {
            key = keyOf(g, codes[i].name);
            const QString code = notes.string(key.constData());
            if (code.isEmpty())
                return missing(key);
            r.*codes[i].text = code;
            // Six bytes: the three codes at 0 to 2, then the baud rate at 3 to 5.
            r.stSerialParam.nLen = 6;
            r.stSerialParam.aData[i] = serialCode(code);
        }

        key = keyOf(g, "Baudrate");
        const int baud = notes.value(key.constData());
        if (baud == -100 || baud == -99)
            return missing(key);
        r.strBaudrate = QString::number(baud);
        // Lowest byte first: 9600 is 0x2580 and is stored as 80 25 00.
        r.stSerialParam.aData[3] = uint8_t(baud & 0xFF);
        r.stSerialParam.aData[4] = uint8_t((baud >> 8) & 0xFF);
        r.stSerialParam.aData[5] = uint8_t((baud >> 16) & 0xFF);
        ++count; // the entry is valid from here on

        r.strSupportList = notes.string(keyOf(g, "supportlist").constData());
        // Splitting an empty string would give a list of one empty item, hence the separate case.
        r.supportList = r.strSupportList.isEmpty() ? QStringList()
                                                   : r.strSupportList.split(QLatin1Char(' '), Qt::KeepEmptyParts);

        // A missing command does not end the reading: it is logged, its old bytes are zeroed,
        // which leaves nLen 0, and the next key follows.
        for (const CommandKey &c : kCommands) {
            key = keyOf(g, c.key);
            const QString raw = whole.text(key.constData(), QString());
            r.*c.text = QString(raw).replace(QLatin1Char(':'), QLatin1Char(','));
            if (raw.isEmpty()) {
                missing(key);
                std::memset(&(r.*c.cmd), 0, sizeof(ProjectorCmd));
                continue;
            }
            ParseProjectorCommand(raw, r.*c.cmd);
        }
    }
    return 0;
}
