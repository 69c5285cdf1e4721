// Payloads and file rules of the burn tool.

#include "burning/burn_payload.h"

#include "burning/boardinfo_file.h"
#include "burning/burn_file.h"
#include "burning/hotkey_geometry.h"
#include "core/log.h"
#include "core/settings/ini.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// An entry that was never filled has solution id 0, so a board whose nExpressKey is 0 matches the
// first such entry and gets an all-zero layout.
KEYBOUNDINFO g_astKeyBoundInfo[KEYBOUND_LAYOUTS] = {};

// The read state is dropped here, so a caller cannot tell an empty file from a failed read. Code
// that needs the difference calls ReadBurnFile itself, as SerialPrefixOfConfigFile does.
QByteArray ReadFileBytes(const QString &path)
{
    QByteArray bytes;
    ReadBurnFile(path, &bytes);
    return bytes;
}

bool IsFileEmpty(const QString &path)
{
    return QFileInfo(path).size() == 0;
}

// Goes through the text line by line and writes each kept row at a fixed offset in acPrivateRows.
// Bad input never stops the parse: it is shortened, zeroed or skipped, and the report and the log
// tell what was lost.
BOARDINFO ParsePrivateRows(const QByteArray &text, PrivateRowsReport *report)
{
    static const char *fn = "FirmUpgrade::ReadPrivateConfigFile";
    BOARDINFO info{};
    PrivateRowsReport seen;
    QTextStream in(text);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Counted before the limits are applied, so the report shows how many rows the text held,
        // not how many were kept.
        const int row = seen.rows++;
        // Empty parts are kept so that positions hold: "r=0A  1F" with two blanks gives 0A, 00,
        // 1F. Blanks at either end are trimmed first and make no bytes, while a row with nothing
        // after "=" still gives one zero byte.
        const QStringList parts = line.mid(eq + 1).trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
        if (parts.size() > BOARDINFO_PRIVATE_ROW_LEN) {
            Pub_LogMessage(LOG_GUI, fn, 3, "row %d holds %d bytes, only %d kept", row, int(parts.size()),
                           BOARDINFO_PRIVATE_ROW_LEN);
            if (seen.firstLongLine == 0)
                seen.firstLongLine = lineNo;
        }
        // Comes after the length check, so an overlong row beyond the limit is still logged and
        // can still be the first long line reported.
        if (row >= BOARDINFO_MAX_PRIVATE_ROWS)
            continue;
        // Rows lie back to back at 32 bytes each: row 2 starts at byte 64. A short row leaves the
        // rest of its 32 bytes zero.
        uint8_t *bytes = info.acPrivateRows + row * BOARDINFO_PRIVATE_ROW_LEN;
        for (int i = 0; i < parts.size() && i < BOARDINFO_PRIVATE_ROW_LEN; ++i) {
            bool ok = false;
            const uint v = parts[i].trimmed().toUInt(&ok, 16);
            // Only the low byte is kept, so "1FF" is stored as FF. Text that is no hexadecimal
            // number is stored as 0.
            bytes[i] = ok ? uint8_t(v & 0xFF) : 0;
        }
    }
    if (seen.rows > BOARDINFO_MAX_PRIVATE_ROWS)
        Pub_LogMessage(LOG_GUI, fn, 3, "%d rows beyond %d not kept", seen.rows - BOARDINFO_MAX_PRIVATE_ROWS,
                       BOARDINFO_MAX_PRIVATE_ROWS);
    // With 260 rows in the text the record says 250 and the log names the 10 dropped, while the
    // report below still says 260.
    info.nPrivateRowNum = std::min(seen.rows, BOARDINFO_MAX_PRIVATE_ROWS);
    if (report)
        *report = seen;
    return info;
}

// A file that cannot be read parses as empty text, so the result is a record with zero rows and
// not an error.
BOARDINFO ReadPrivateConfigFile(const QString &path)
{
    return ParsePrivateRows(ReadFileBytes(path));
}

void SetHotkeyTotalNum(KEYBOUNDINFO *layout, const BOARDINFO &board)
{
    int total = 0;
    auto strip = [&](int boardCount, int layoutCount, int first) {
        // The board's count only decides whether the strip exists; the number added is the
        // layout's. For a missing strip the 50 sequence numbers starting at first are cleared, but
        // the layout's own count for it stays as it was.
        if (boardCount != 0)
            total += layoutCount;
        else
            std::memset(layout->nSeqNo + first, 0, 50 * sizeof(int32_t));
    };
    // nSeqNo holds three blocks of 50: left from 0, right from 50, bottom from 100. A board
    // without right keys gets nLeftNum + nBottomNum as total, and entries 50 to 99 become zero.
    strip(board.nLeftHotkeyNum, layout->nLeftNum, 0);
    strip(board.nRightHotkeyNum, layout->nRightNum, 50);
    strip(board.nBottomHotkeyNum, layout->nBottomNum, 100);
    layout->nTotalNum = total;
}

namespace {

// The rest of the block once the board record is read (fromFile: from a file): the key layout of
// its express-key solution, the newer protocol's record with its checksum, and the log lines.
BURNCONFIG burnConfigOf(const BOARDINFO &board, bool fromFile, const std::function<void(const BOARDINFO &)> &listing)
{
    static const char *fn = "FirmUpgrade::ReadFileContentConfig";
    static const slate::burning::HotkeyGeometryNames names = {"SaveHotkeyCalibrateParm", "SetHotkeyBoundInfo",
                                                             "pHotkeyCalibratePoints", "stHotkeyInfo", "stKeyInfo"};
    BURNCONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.stBoardInfo = board;
    KEYBOUNDINFO &keys = cfg.stKeyInfo;
    if (fromFile) {
        for (const KEYBOUNDINFO &layout : g_astKeyBoundInfo) {
            if (layout.nSolutionId != board.nExpressKey)
                continue;
            // The entry is copied into the block, so the two adjustments below change this copy
            // and leave the shared table as it is. Without a matching entry the key layout stays
            // all zero.
            keys = layout;
            // Two points for each strip in the order left, right, bottom, the same order as in
            // SetHotkeyTotalNum.
            const POINTXY points[6] = {{board.hotLX0, board.hotLY0}, {board.hotLX1, board.hotLY1},
                                       {board.hotRX0, board.hotRY0}, {board.hotRX1, board.hotRY1},
                                       {board.hotBX0, board.hotBY0}, {board.hotBX1, board.hotBY1}};
            POINTXY copy[6] = {};
            REALHOTKEYINFO geometry{};
            // geometry and copy go through this call before SetHotkeyBoundInfo takes them; in the
            // other order it would work on zeros.
            slate::burning::SaveHotkeyCalibrateParm(6, points, &geometry, board, copy, names);
            SetHotkeyTotalNum(&keys, board);
            slate::burning::SetHotkeyBoundInfo(&keys, geometry, copy, names);
            break;
        }
        // Called for a board read from a file even when no key layout matched.
        if (listing)
            listing(board);
    }
    // Has to follow the key layout step, because the record is built from the finished keys as
    // well as from the board.
    cfg.stCommInfo = CommBoardInfoFromBoardInfo(board, keys);
    for (const MIXHOTKEYINFO &k : cfg.stCommInfo.stMixHotkey) {
        // Ends only the logging: the first entry with C0 at 0 stops the list, even if later ones
        // are filled.
        if (k.C0 == 0)
            break;
        Pub_LogMessage(LOG_GUI, fn, 7, "ulIndex(%d), X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]",
                       k.index, k.Edge[0].x, k.Edge[0].y, k.Edge[1].x, k.Edge[1].y, k.key[0], k.key[1], k.key[2], k.C0);
    }
    Pub_LogMessage(LOG_GUI, fn, 6, "kx[%d], ky[%d], xoffset[%d], yoffset[%d]", cfg.stCommInfo.kx, cfg.stCommInfo.ky,
                   cfg.stCommInfo.xoff, cfg.stCommInfo.yoff);
    Pub_LogMessage(LOG_GUI, fn, 6, "  SumLen:%d", cfg.stCommInfo.SumLen);
    Pub_LogMessage(LOG_GUI, fn, 6, "  CheckSum:%u", cfg.stCommInfo.CheckSum);
    return cfg;
}

} // namespace

BURNCONFIG ReadFileContentConfig(const QString &path, const std::function<void(const BOARDINFO &)> &listing,
                                 int *readResult)
{
    BOARDINFO board{};
    // An empty path skips the reader and leaves the board record zero. Any other result, failure
    // included, still goes on to build a block, so a caller has to look at readResult before using
    // it.
    const int rc = path.isEmpty() ? -1 : GetBoardCommonInfo(0, &board, path.toUtf8().constData(), true);
    if (readResult)
        *readResult = rc;
    return burnConfigOf(board, !path.isEmpty(), listing);
}

BURNCONFIG BuildBurnConfig(const QByteArray &generalFile, const QString &name,
                           const std::function<void(const BOARDINFO &)> &listing, int *readResult)
{
    BOARDINFO board{};
    // Held in a variable so that the pointer passed as the name stays valid during the call.
    const QByteArray n = name.toUtf8();
    const int rc = GetBoardCommonInfo(slate::settings::IniValues(generalFile, slate::settings::IniFile::Utf8), 0,
                                      &board, n.constData(), true);
    if (readResult)
        *readResult = rc;
    return burnConfigOf(board, true, listing);
}

namespace {

QString fieldText(const char *field, int size)
{
    // strnlen stops at the field size, so a field filled to its last byte without a terminator is
    // read correctly.
    return QString::fromUtf8(field, int(strnlen(field, size_t(size))));
}

} // namespace

QStringList BoardInfoListing(const BOARDINFO &b, bool hotAreas)
{
    QStringList l;
    // Widens to 64 bits, so one helper prints the signed and the unsigned fields without changing
    // their values.
    auto add = [&](const char *key, qlonglong v) { l << QLatin1String(key) + QString::number(v); };
    add("boardtype=", b.nBoardType);
    l << QStringLiteral("subtype=") + fieldText(b.acSubType, sizeof b.acSubType);
    add("uartsndpin=", b.uartsndpin);
    add("uartsndport=", b.uartsndport);
    add("uartrcvpin=", b.uartrcvpin);
    add("uartrcvport=", b.uartrcvport);
    add("y10mmdistance=", b.y10mmdistance);
    add("x10mmdistance=", b.x10mmdistance);
    add("screenbottom=", b.screenbottom);
    add("screentop=", b.screentop);
    add("screenright=", b.screenright);
    add("screenleft=", b.screenleft);
    // Read as a signed byte, as are the next two: a stored 255 is listed as -1.
    add("uartmsgsupport=", int8_t(b.uartmsgsupport));
    add("devicetype=", int8_t(b.devicetype));
    add("touchwidthsupport=", int8_t(b.touchwidthsupport));
    l << QStringLiteral("serialnum=") + fieldText(b.acSerialNum, sizeof b.acSerialNum);
    l << QStringLiteral("bomno=") + fieldText(b.acBomNo, sizeof b.acBomNo);
    add("expresskey=", b.nExpressKey);
    add("lefthotkeynum=", b.nLeftHotkeyNum);
    add("righthotkeynum=", b.nRightHotkeyNum);
    add("bottomhotkeynum=", b.nBottomHotkeyNum);
    add("hotkeywidth=", b.nHotkeyWidth);
    add("hotkeyheight=", b.nHotkeyHeight);
    add("hotkeyinterval=", b.nHotkeyInterval);
    add("hardkeynum=", b.nHardkeyNum);
    add("keytype=", b.nKeyType);
    add("SCRX0=", b.SCRX0);
    add("SCRY0=", b.SCRY0);
    add("SCRX1=", b.SCRX1);
    add("SCRY1=", b.SCRY1);
    if (hotAreas) {
        add("hotLX0=", b.hotLX0);
        add("hotLY0=", b.hotLY0);
        add("hotLX1=", b.hotLX1);
        add("hotLY1=", b.hotLY1);
        add("hotRX0=", b.hotRX0);
        add("hotRY0=", b.hotRY0);
        add("hotRX1=", b.hotRX1);
        add("hotRY1=", b.hotRY1);
        add("hotBX0=", b.hotBX0);
        add("hotBY0=", b.hotBY0);
        add("hotBX1=", b.hotBX1);
        add("hotBY1=", b.hotBY1);
    }
    add("maxpoints=", b.nMaxPoints);
    add("mirroring=", b.nMirroring);
    add("nodriverkx=", b.nkx);
    add("nodriverky=", b.nky);
    add("nodriverxoff=", b.xoffset);
    add("nodriveryoff=", b.yoffset);
    add("nlport=", b.nlport);
    add("nlpin=", b.nlpin);
    add("i2ctype=", b.i2ctype);
    add("sclport=", b.sclport);
    add("sclpin=", b.sclpin);
    add("sdaport=", b.sdaport);
    add("sdapin=", b.sdapin);
    add("supportges=", b.nSupportGes);
    add("gesstartY=", b.nGesStartY);
    add("gesendy=", b.nGesEndY);
    add("sinport=", b.sinport);
    add("sinpin=", b.sinpin);
    add("ackport=", b.ackport);
    add("ackpin=", b.ackpin);
    add("ledport=", b.ledport);
    add("ledpin=", b.ledpin);
    add("xPixelRatio=", b.xPixelRatio);
    add("yPixelRatio=", b.yPixelRatio);
    add("supportpen=", b.supportpen);
    add("penreserve=", b.penreserve);
    add("extranum=", b.nExtraNum);
    // The line above shows the count as stored, while the loop stays within the array: a count of
    // 40 prints "extranum=40" and then P0 to P31. A negative count prints no P lines.
    const int extras = qMin(b.nExtraNum, BOARDINFO_MAX_EXTRA);
    for (int i = 0; i < extras; ++i)
        l << QStringLiteral("P%1=%2").arg(i).arg(b.acExtra[i]);
    return l;
}

ModelFiles ClassifyModelFolder(const QString &modelDir)
{
    ModelFiles m;
    QDir dir(modelDir);
    const QStringList names = dir.entryList({QStringLiteral("*.dat"), QStringLiteral("*.bin")},
                                            QDir::AllEntries | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    m.matched = int(names.size());
    // The paths stay empty, so complete() is false; matched lets the caller say how many entries
    // were found instead.
    if (m.matched != 3)
        return m;
    for (const QString &name : names) {
        const QString path = modelDir + QLatin1Char('/') + name;
        // Tested first, so a name such as "com1.bin" counts as the firmware and not as the
        // configuration. Each entry fills at most one path, so with three entries complete() holds
        // only when every kind occurs exactly once.
        if (name.contains(QLatin1String("bin")))
            m.app = path;
        else if (name.startsWith(QLatin1String("com")))
            m.config = path;
        else if (name.startsWith(QLatin1String("pri")))
            m.privateFile = path;
    }
    return m;
}

QStringList ListModelFolders(const QString &root)
{
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool IsListedModel(const QString &root, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The comparison is exact, including upper and lower case, and the folder is read anew at each
    // call.
    return ListModelFolders(root).contains(name);
}

QString GetMd5HexText(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The firmware bytes come first in the digest, as in WriteModelMd5; swapping them in one place
// would make every stored list fail. A missing list reads as empty text and never equals 32
// digits. The digits have to be lowercase.
bool CheckModelMd5(const QString &modelDir, const QByteArray &app, const QByteArray &privateBytes)
{
    QString stored = QString::fromUtf8(ReadFileBytes(modelDir + QLatin1Char('/') + QLatin1String(MD5_LIST_FILE)));
    stored = stored.trimmed();
    return stored == GetMd5HexText(app + privateBytes);
}

bool WriteModelMd5(const QString &modelDir, const QByteArray &app, const QByteArray &privateBytes)
{
    static const char *fn = "WriteModelMd5";
    const QString path = modelDir + QLatin1Char('/') + QLatin1String(MD5_LIST_FILE);
    if (QFileInfo(modelDir).isSymLink() || QFileInfo(path).isSymLink()) {
        Pub_LogMessage(LOG_GUI, fn, 3, "%s: a link, not written", path.toUtf8().constData());
        return false;
    }
    // Written beside the list and renamed over it: a rename replaces whatever is at the name and
    // never writes through it.
    QTemporaryFile f(path + QStringLiteral(".XXXXXX"));
    if (!f.open())
        return false;
    // A temporary file starts out readable by its owner only; the finished list should be readable
    // by others too.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray digest = GetMd5HexText(app + privateBytes).toLatin1();
    // The content is forced to disk before the rename, so the list's name is not given to a file
    // whose bytes are still only in memory.
    if (f.write(digest) != digest.size() || !f.flush() || ::fsync(f.handle()) != 0)
        return false;
    // The system call is used because QFile::rename refuses to replace an existing file.
    if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        Pub_LogMessage(LOG_GUI, fn, 3, "%s: not written", path.toUtf8().constData());
        return false;
    }
    // Switched off only after success: on every earlier return the destructor deletes the
    // temporary file.
    f.setAutoRemove(false);
    return true;
}

QString SerialPrefixOfConfigFile(const QString &path)
{
    QByteArray bytes;
    if (ReadBurnFile(path, &bytes) != BurnFileState::Ok)
        return {};
    QTextStream in(bytes);
    QString line;
    while (!in.atEnd()) {
        line = in.readLine();
        if (line.contains(QLatin1String("serialnum")))
            break;
    }
    // "serialnum=AB12CD34000001" gives "AB12CD34". The cut comes before the trim, so a blank after
    // "=" uses up one of the eight places and the prefix comes out shorter.
    return line.remove(QLatin1String("serialnum=")).left(8).trimmed();
}

SerialCheck CheckSerialText(const QString &text, const QString &prefix)
{
    // While the first 8 characters are being typed, the text is compared with an equally long
    // start of the prefix: "AB1" against "AB12CD34" is merely too short, "AX" already differs.
    // Empty text counts as too short.
    if (text.size() <= 8)
        return text == prefix.left(text.size()) ? SerialCheck::Length : SerialCheck::PrefixDiffers;
    // From the ninth character on the whole prefix has to match, which needs a prefix of exactly 8
    // characters.
    if (text.left(8) != prefix)
        return SerialCheck::PrefixDiffers;
    if (text.contains(QLatin1Char(' ')))
        return SerialCheck::HasBlank;
    // A full serial number is the 8 prefix characters and 6 more. A blank is reported before a
    // wrong length.
    return text.size() == 14 ? SerialCheck::Correct : SerialCheck::Length;
}
