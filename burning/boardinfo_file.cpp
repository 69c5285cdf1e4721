// Reader of a model's general configuration file: four single-value readers and the whole record.

#include "burning/boardinfo_file.h"

#include "burning/burn_file.h"
#include "core/log.h"
#include "core/settings/ini.h"

#include <cstring>
#include <optional>

using slate::settings::IniFile;
using slate::settings::IniValues;

namespace {

constexpr int kTextBufferLen = 100;

// The value of group/key with its comment cut off; nullopt when the key is missing.
std::optional<QString> rawValue(const IniValues &file, int group, const char *key)
{
    // A marker with control characters, which no ordinary value equals, so a key that is present
    // but empty is still told apart from a missing one.
    static const QString missing = QStringLiteral("\x01missing\x01");
    const QString v = file.text(QString::number(group) + QLatin1Char('/') + QLatin1String(key), missing);
    if (v == missing)
        return std::nullopt;
    const int slash = v.indexOf(QLatin1Char('/'));
    // "12/width" becomes "12" and "/width" becomes an empty text, which still counts as present.
    // Blanks before the slash stay.
    return slash < 0 ? v : v.left(slash);
}

int toInt(const QString &text)
{
    return slate::settings::toIntOr0(text);
}

// -3 when text is not a hexadecimal number of 16 bits; else 0 with its low byte in out.
int hexByte(const QString &text, unsigned char *out)
{
    bool ok = false;
    // "1A2B" parses and leaves 0x2B in out. "12345" does not fit 16 bits and "-1" is no unsigned
    // number, so both give -3 and a 0 byte.
    const ushort v = text.trimmed().toUShort(&ok, 16);
    *out = ok ? uint8_t(v & 0xFF) : 0;
    return ok ? 0 : -3;
}

// The values of the file at path: nullopt, logged under fn, for a missing path, a missing file
// (missingFormat) or one that is no regular file within the bound.
std::optional<IniValues> boardFile(const char *fn, const char *path, const char *missingFormat)
{
    // missingFormat is passed to the logger as a format string, so it must hold exactly one %s,
    // for the path.
    if (!path) {
        Pub_LogMessage(LOG_GUI, fn, 6, "pszBoardInfoDatPath == NULL");
        return std::nullopt;
    }
    QByteArray bytes;
    const BurnFileState state = ReadBurnFile(QString::fromUtf8(path), &bytes);
    if (state == BurnFileState::Missing) {
        Pub_LogMessage(LOG_GUI, fn, 6, missingFormat, path);
        return std::nullopt;
    }
    // Not regular, too large and unreadable share this one log line, and callers see the same
    // nullopt as for a missing file.
    if (state != BurnFileState::Ok) {
        Pub_LogMessage(LOG_GUI, fn, 6, "file:%s is no regular file of at most %lld bytes", path,
                       static_cast<long long>(BURN_FILE_MAX_BYTES));
        return std::nullopt;
    }
    return IniValues(bytes, IniFile::Utf8);
}

// Reads the whole record from one reading of the file.
class Reader
{
public:
    // The values are copied into the reader, so the caller's object need not outlive it.
    Reader(int group, const IniValues &file) : m_group(group), m_file(file) {}

    std::optional<int> integer(const char *key) const
    {
        const auto v = rawValue(m_file, m_group, key);
        return v ? std::optional<int>(toInt(*v)) : std::nullopt;
    }
    // The default stands in only for a missing key. A key that is present but holds no number
    // gives 0, so "nodriverkx=abc" yields 0 and not 4096.
    int integerOr(const char *key, int def) const { return integer(key).value_or(def); }
    QByteArray text(const char *key) const { return rawValue(m_file, m_group, key).value_or(QStringLiteral("-1")).toUtf8(); }
    void hex(const char *key, uint8_t *out) const
    {
        // A missing key turns into "-1", which does not parse as hexadecimal. It is therefore
        // logged like a bad value, and the field becomes 0.
        const QString v = rawValue(m_file, m_group, key).value_or(QStringLiteral("-1"));
        if (hexByte(v, out) != 0)
            Pub_LogMessage(LOG_GUI, "GetBoardInfoCfgCharHex", 6, "(Num:%d)(%s)  %s toUShort() error", m_group, key,
                           v.toUtf8().constData());
    }
    // Leaves the field as the caller set it when the key is missing, where integerOr would
    // overwrite it with a default. The value is cast to the field's type, so 300 in an 8-bit field
    // becomes 44.
    template <typename T> void byteOrKeep(const char *key, T *field) const
    {
        if (const auto v = integer(key))
            *field = T(*v);
    }

private:
    int m_group;
    IniValues m_file;
};

} // namespace

// Reads the whole file again on each call; for many keys, one IniValues passed to
// GetBoardCommonInfo avoids that. A stored -1 cannot be told from a missing key by the result.
int GetBoardInfoCfgValue(int group, const char *key, const char *path)
{
    const auto file = boardFile("GetBoardInfoCfgValue", path, "file:%s not exists");
    if (!file)
        return -1;
    const auto v = rawValue(*file, group, key);
    return v ? toInt(*v) : -1;
}

const char *GetBoardInfoCfgString(int group, const char *key, const char *path)
{
    thread_local char buffer[kTextBufferLen];
    // Cleared before the file is read, so even a call that returns null wipes the text an earlier
    // call on this thread handed out.
    std::memset(buffer, 0, sizeof buffer);
    const auto file = boardFile("GetBoardInfoCfgString", path, "file: %s not exists");
    if (!file)
        return nullptr;
    const auto v = rawValue(*file, group, key);
    slate::settings::copyText(buffer, kTextBufferLen, v.value_or(QStringLiteral("-1")));
    return buffer;
}

int GetBoardInfoCfgCharHex(int group, const char *key, unsigned char *out, const char *path)
{
    const auto file = boardFile("GetBoardInfoCfgCharHex", path, "file:%s not exists");
    if (!file)
        return -1;
    const auto v = rawValue(*file, group, key).value_or(QStringLiteral("-1"));
    // Parsed into a local so that out may be null. A value that does not parse still writes 0 to
    // out, while the -1 return above leaves it untouched.
    unsigned char byte = 0;
    const int rc = hexByte(v, &byte);
    if (out)
        *out = byte;
    if (rc != 0)
        Pub_LogMessage(LOG_GUI, "GetBoardInfoCfgCharHex", 6, "(Num:%d)(%s)  %s toUShort() error", group, key,
                       v.toUtf8().constData());
    return rc;
}

void CfgBoardInfoError(int group, const char *key, const char *path)
{
    if (!path) {
        Pub_LogMessage(LOG_GUI, "CfgBoardInfoError", 6, "szBoardInfoDatPath == NULL");
        return;
    }
    // The key and path are filled in by one arg() call, so a "%3" inside the key is not replaced
    // in turn. Logging through "%s" keeps percent signs in the path from being read as a format.
    Pub_LogMessage(LOG_GUI, "CfgBoardInfoError", 6, "%s",
                   QStringLiteral("%1/%2 not found in %3").arg(group).arg(QLatin1String(key), QString::fromUtf8(path))
                       .toUtf8()
                       .constData());
}

int GetBoardCommonInfo(int group, BOARDINFO *info, const char *path, bool extended)
{
    static const char *fn = "GetBoardCommonInfo";
    if (!info) {
        Pub_LogMessage(LOG_GUI, fn, 6, "pstBoardInfo == NULL");
        return -1;
    }
    const auto file = boardFile(fn, path, "file: %s not exists");
    if (!file) {
        // For a null path boardFile has already logged the reason, so this second line is added
        // only when a path was given.
        if (path)
            Pub_LogMessage(LOG_GUI, fn, 6, "GetBoardInfoCfgString() == NULL");
        return -1;
    }
    return GetBoardCommonInfo(*file, group, info, path, extended);
}

int GetBoardCommonInfo(const IniValues &file, int group, BOARDINFO *info, const char *path, bool extended)
{
    static const char *fn = "GetBoardCommonInfo";
    // The path is used only for log lines here, yet a null one is refused, because
    // CfgBoardInfoError needs it to name the file.
    if (!info || !path)
        return -1;
    const Reader r(group, file);
    slate::settings::copyText(info->acSubType, sizeof info->acSubType, r.text("subtype"));
    slate::settings::copyText(info->acSerialNum, sizeof info->acSerialNum, r.text("serialnum"));
    slate::settings::copyText(info->acBomNo, sizeof info->acBomNo, r.text("bomno"));

    struct Key
    {
        const char *name;
        // A pointer to member lets one loop fill all the rows. A new required key needs only a new
        // row, provided its field is an int32_t.
        int32_t BOARDINFO::*field;
        bool area; // screen or hotkey area: not read for board type 7
    };
    // boardtype has to stay ahead of the area rows: the loop tests info->nBoardType, which that
    // row has just filled.
    static const Key required[] = {
        {"boardtype", &BOARDINFO::nBoardType, false},
        {"expresskey", &BOARDINFO::nExpressKey, false},
        {"lefthotkeynum", &BOARDINFO::nLeftHotkeyNum, false},
        {"righthotkeynum", &BOARDINFO::nRightHotkeyNum, false},
        {"bottomhotkeynum", &BOARDINFO::nBottomHotkeyNum, false},
        {"hotkeywidth", &BOARDINFO::nHotkeyWidth, false},
        {"hotkeyheight", &BOARDINFO::nHotkeyHeight, false},
        {"hotkeyinterval", &BOARDINFO::nHotkeyInterval, false},
        {"hardkeynum", &BOARDINFO::nHardkeyNum, false},
        {"keytype", &BOARDINFO::nKeyType, false},
        {"SCRX0", &BOARDINFO::SCRX0, true},   {"SCRY0", &BOARDINFO::SCRY0, true},
        {"SCRX1", &BOARDINFO::SCRX1, true},   {"SCRY1", &BOARDINFO::SCRY1, true},
        {"hotLX0", &BOARDINFO::hotLX0, true}, {"hotLY0", &BOARDINFO::hotLY0, true},
        {"hotLX1", &BOARDINFO::hotLX1, true}, {"hotLY1", &BOARDINFO::hotLY1, true},
        {"hotRX0", &BOARDINFO::hotRX0, true}, {"hotRY0", &BOARDINFO::hotRY0, true},
        {"hotRX1", &BOARDINFO::hotRX1, true}, {"hotRY1", &BOARDINFO::hotRY1, true},
        {"hotBX0", &BOARDINFO::hotBX0, true}, {"hotBY0", &BOARDINFO::hotBY0, true},
        {"hotBX1", &BOARDINFO::hotBX1, true}, {"hotBY1", &BOARDINFO::hotBY1, true},
    };
    for (const Key &k : required) {
        // For type 7 the area fields keep the caller's values, and their missing keys are no
        // error.
        if (k.area && info->nBoardType == 7)
            continue;
        const auto v = r.integer(k.name);
        if (!v) {
            CfgBoardInfoError(group, k.name, path);
            // Stops at the first missing key. Fields of earlier rows are already stored and later
            // ones are not, so after -2 the record is only partly filled.
            return -2;
        }
        info->*k.field = *v;
    }

    info->nSpecialKey = r.integerOr("specialkey", 0);
    // With any other value these nine bytes are not read and keep what the caller passed in. The
    // keys ending in 2 fill the fields ending in K3.
    if (info->nSpecialKey == 1) {
        r.hex("leftk0", &info->leftK0);
        r.hex("leftk1", &info->leftK1);
        r.hex("leftk2", &info->leftK3);
        r.hex("rightk0", &info->rightK0);
        r.hex("rightk1", &info->rightK1);
        r.hex("rightk2", &info->rightK3);
        r.hex("bottomk0", &info->bottomK0);
        r.hex("bottomk1", &info->bottomK1);
        r.hex("bottomk2", &info->bottomK3);
    }

    // Unlike the required keys, a missing count is logged but does not end the reading; it is
    // stored as 0.
    auto countKey = [&](const char *name, int32_t *field) {
        const auto v = r.integer(name);
        if (!v)
            CfgBoardInfoError(group, name, path);
        *field = v.value_or(0);
    };
    countKey("parmnum", &info->nParmNum);
    // For other board types nParmNum2 is not written at all.
    if (info->nBoardType == 7)
        countKey("parmnum2", &info->nParmNum2);

    // A missing gain is stored as -1, which keeps it apart from a gain of 0 in the file.
    info->nBottomGain = r.integerOr("bottomGain", -1);
    info->nRightGain = r.integerOr("rightGain", -1);
    info->nTopGain = r.integerOr("topGain", -1);
    info->nLeftGain = r.integerOr("leftGain", -1);
    info->nSupportGes = r.integerOr("supportges", 0);
    info->nGesStartY = r.integerOr("gesstartY", 0);
    info->nGesEndY = r.integerOr("gesendy", 0);

    // Without extended, the fields below keep the caller's values, which is one reason the record
    // should arrive cleared.
    if (!extended)
        return 0;
    // maxpoints wins over maxpointsnum: with 10 and 20 in the file the result is 10. The second
    // key counts only when the first is missing, and 0 is stored when both are.
    info->nMaxPoints = r.integer("maxpoints").value_or(r.integerOr("maxpointsnum", 0));
    info->nMirroring = r.integerOr("mirroring", 0);
    info->nkx = r.integerOr("nodriverkx", 4096);
    info->nky = r.integerOr("nodriverky", 4096);
    info->xoffset = r.integerOr("nodriverxoff", 0);
    info->yoffset = r.integerOr("nodriveryoff", 0);
    r.byteOrKeep("nlport", &info->nlport);
    r.byteOrKeep("nlpin", &info->nlpin);
    r.byteOrKeep("i2ctype", &info->i2ctype);
    r.byteOrKeep("sclport", &info->sclport);
    r.byteOrKeep("sclpin", &info->sclpin);
    r.byteOrKeep("sdaport", &info->sdaport);
    r.byteOrKeep("sdapin", &info->sdapin);
    // These three repeat values read above, so they must stay after supportges, gesstartY and
    // gesendy. The first keeps only the low 8 bits.
    info->ucSupportGes = uint8_t(info->nSupportGes);
    info->nGesStartYCopy = info->nGesStartY;
    info->nGesEndYCopy = info->nGesEndY;
    r.byteOrKeep("sinport", &info->sinport);
    r.byteOrKeep("sinpin", &info->sinpin);
    r.byteOrKeep("ackport", &info->ackport);
    r.byteOrKeep("ackpin", &info->ackpin);
    r.byteOrKeep("ledport", &info->ledport);
    r.byteOrKeep("ledpin", &info->ledpin);
    info->supportpen = uint8_t(r.integerOr("supportpen", 0));
    r.byteOrKeep("penreserve", &info->penreserve);
    info->devicetype = uint8_t(r.integerOr("devicetype", 0));
    info->touchwidthsupport = uint8_t(r.integerOr("touchwidthsupport", 0));
    info->uartmsgsupport = uint8_t(r.integerOr("uartmsgsupport", 0));
    info->screenleft = int16_t(r.integerOr("screenleft", 0));
    info->screenright = int16_t(r.integerOr("screenright", 0));
    info->screentop = int16_t(r.integerOr("screentop", 0));
    info->screenbottom = int16_t(r.integerOr("screenbottom", 0));
    info->x10mmdistance = int16_t(r.integerOr("x10mmdistance", 0));
    info->y10mmdistance = int16_t(r.integerOr("y10mmdistance", 0));
    r.byteOrKeep("uartrcvport", &info->uartrcvport);
    r.byteOrKeep("uartrcvpin", &info->uartrcvpin);
    r.byteOrKeep("uartsndport", &info->uartsndport);
    r.byteOrKeep("uartsndpin", &info->uartsndpin);
    info->xPixelRatio = int16_t(r.integerOr("xPixelRatio", 16));
    info->yPixelRatio = int16_t(r.integerOr("yPixelRatio", 9));
    info->nExtraNum = r.integerOr("extranum", 0);
    // Remembered in a flag because nExtraNum is lowered below, before the return value is chosen.
    // With extranum 40 and a maximum of 32, P0 to P31 are read and the answer is -3.
    const bool tooManyExtras = info->nExtraNum > BOARDINFO_MAX_EXTRA;
    if (tooManyExtras) {
        Pub_LogMessage(LOG_GUI, fn, 6, "extranum %d above %d, only %d extra bytes kept", info->nExtraNum,
                       BOARDINFO_MAX_EXTRA, BOARDINFO_MAX_EXTRA);
        info->nExtraNum = BOARDINFO_MAX_EXTRA;
    }
    // Keys are P0, P1 and so on, and a missing one gives 0. A negative count runs no pass and
    // stays in the record as read. The temporary key text lives until the whole statement ends, so
    // constData() stays valid during the call.
    for (int i = 0; i < info->nExtraNum; ++i)
        info->acExtra[i] = uint8_t(r.integerOr(QByteArray("P" + QByteArray::number(i)).constData(), 0));
    // The record has no room for the rest: the file does not describe what a burn would write.
    return tooManyExtras ? -3 : 0;
}
