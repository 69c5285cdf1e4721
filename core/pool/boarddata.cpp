/*
 * Fills the global board tables from text files. Two readers walk INI records numbered from 1,
 * store record n at index n - 1 and stop at the first number whose leading key reads as empty;
 * they build paths and keys with the slate::boarddata helpers. GetXMLInfo takes its path from the
 * caller and goes through the solutions line by line with a small state machine instead of an XML
 * parser. Nothing here locks the tables, and they are not cleared before a read, so a value the
 * file does not give can keep its former content.
 */
#include "core/pool/boarddata.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/pool/hub.h"
#include "core/settings/ini.h"
#include "core/settings/lang.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

IRUSBHOTKEY g_astIRUSBHotkey[IRUSB_HOTKEY_NUM] = {};
int g_nIRUSBHotkeyNum = 0;
MultiIRInfo g_astMultiIRInfo[MULTIIR_MODEL_NUM];
int g_nMultiIRNum = 0;
SOLUTIONKEYINFO g_astSolutionKeys[SOLUTION_NUM][SOLUTION_BUTTONS] = {};

namespace {

// Results of NoteCfgFile::value() that the readers below take as "no such key" and "key without a
// value". A file that really holds -100 is therefore treated as lacking the key.
constexpr int kMissing = -100;
constexpr int kEmpty = -99;

} // namespace

namespace slate::boarddata {

QByteArray dataPath(const char *file)
{
    return QByteArray(g_szConfigPath) + '/' + file;
}

namespace {

// A record key is short: formatted straight into its bytes (the readers make thousands).
template <class... Args>
QByteArray formatKey(const char *fmt, Args... args)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf answers the length without the terminator, so 63 characters still fit and 64 do
    // not; longer keys take the slower path instead of being cut.
    if (n >= 0 && n < int(sizeof buf))
        return QByteArray(buf, n);
    return QString::asprintf(fmt, args...).toLatin1();
}

} // namespace

QByteArray key(const char *fmt, int n)
{
    return formatKey(fmt, n);
}

QByteArray key(const char *fmt, int n, int i)
{
    return formatKey(fmt, n, i);
}

// The capacity counts UTF-8 bytes including the terminator and must be at least 1. A 20-byte field
// keeps at most 19 bytes of text, and clearing it first removes the rest of a longer earlier text.
void copyText(char *field, size_t capacity, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, capacity);
    std::memcpy(field, bytes.constData(), std::min(size_t(bytes.size()), capacity - 1));
}

bool fileExists(const QByteArray &path)
{
    return QFileInfo::exists(QFile::decodeName(path));
}

} // namespace slate::boarddata

using namespace slate::boarddata;

// Without the file, the table and its count stay as they were; the count is reset only once the
// file is known to exist. Records must be numbered without gaps: if 1, 2 and 4 are present,
// reading ends after 2.
void ReadIRUSBDat()
{
    const char *fn = "ReadIRUSBDat";
    const QByteArray path = dataPath("ir_usb.dat");
    if (!fileExists(path)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "file:%s not exists", path.constData());
        return;
    }
    const slate::settings::NoteCfgFile file(path.constData());
    bool warned = false;
    g_nIRUSBHotkeyNum = 0;
    for (int n = 1; n <= IRUSB_HOTKEY_NUM; ++n) {
        const QByteArray typeKey = key("%d/type", n);
        const QString type = file.string(typeKey.constData());
        if (type.isEmpty()) {
            Pub_LogMessage(LOG_GUI, fn, 3, "no %s in ir_usb.dat", typeKey.constData());
            break;
        }
        IRUSBHOTKEY &rec = g_astIRUSBHotkey[n - 1];
        // The type is written in hexadecimal: "10" is stored as 16. Text that is not a hexadecimal
        // number gives 0.
        rec.type = type.toInt(nullptr, 16);
        // Missing keys (and, for some, empty values) take their defaults and warn once per run.
        auto read = [&](const char *fmt, int def, bool emptyToo) {
            const QByteArray k = key(fmt, n);
            const int v = file.value(k.constData());
            // With emptyToo false, an empty value is handed on as -99 and only a missing key takes
            // the default.
            if (v != kMissing && !(emptyToo && v == kEmpty))
                return v;
            Pub_LogMessage(LOG_GUI, fn, 3, "Get %s error!!", k.constData());
            const QString message =
                GetLangStr(563) + QStringLiteral(": ") + QStringLiteral("ir_usb.dat") + GetLangStr(405);
            // The flag lives outside the record loop, so a file lacking many keys logs each of
            // them but opens a single message box.
            if (!warned) {
                warned = true;
                WarningMessageBox(message);
            }
            return def;
        };
        rec.hotkey.expressKey = read("%d/expresskey", 0, true);
        rec.hotkey.nHasLeftKey = read("%d/lefthotkeynum", 0, false);
        rec.hotkey.nHasRightKey = read("%d/righthotkeynum", 0, false);
        rec.hotkey.nHasLevelKey = read("%d/levelhotkeynum", 0, false);
        rec.hotkey.nWidth = read("%d/width", 60, true);
        rec.hotkey.nHeight = read("%d/height", 60, true);
        rec.hotkey.nInterval = read("%d/interval", 10, true);
        // Raised after the record's fields are set, so the count does not include a half-read
        // record.
        g_nIRUSBHotkeyNum = n;
    }
}

// Within a record the order matters: the counts are read first, then cut to the table sizes, and
// only then used as loop bounds for the PCB and receiver tables.
void ReadMultiIRDat()
{
    const char *fn = "ReadMultiIRDat";
    const QByteArray path = dataPath("multi_ir.dat");
    if (!fileExists(path)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "   file:%s not exists!!!", path.constData());
        return;
    }
    const slate::settings::NoteCfgFile file(path.constData());
    g_nMultiIRNum = 0;
    for (int n = 1; n <= MULTIIR_MODEL_NUM; ++n) {
        const QByteArray subKey = key("%d/subtype", n);
        const QString subtype = file.string(subKey.constData());
        if (subtype.isEmpty()) {
            Pub_LogMessage(LOG_GUI, fn, 3, "no %s in multi_ir.dat", subKey.constData());
            break;
        }
        g_nMultiIRNum = n;
        MultiIRInfo &m = g_astMultiIRInfo[n - 1];
        copyText(m.acSubType, sizeof m.acSubType, subtype);
        // Splitting at single spaces keeps empty parts, so two spaces in a row add an empty entry
        // to the list.
        m.supportList = file.string(key("%d/supportlist", n).constData()).split(QLatin1Char(' '));
        // A missing value leaves the field as it was; an empty one is stored as -99.
        auto readInto = [&](const QByteArray &k, int &field) {
            const int v = file.value(k.constData());
            if (v == kMissing)
                Pub_LogMessage(LOG_GUI, fn, 6, "Get %s error", k.constData());
            else
                field = v;
        };
        auto readKey = [&](const char *fmt, int &field) { readInto(key(fmt, n), field); };
        readKey("%d/totalrecvnum", m.nTotalRecvNum);
        readKey("%d/totalsendnum", m.nTotalSendNum);
        // Not a key of its own: the current number starts out equal to the total just read.
        m.nCurSendNum = m.nTotalSendNum;
        readKey("%d/mirroring", m.nMirroring);
        readKey("%d/bottomstart", m.nBottomStart);
        readKey("%d/bottomend", m.nBottomEnd);
        readKey("%d/rightstart", m.nRightStart);
        readKey("%d/rightend", m.nRightEnd);
        readKey("%d/topstart", m.nTopStart);
        readKey("%d/topend", m.nTopEnd);
        readKey("%d/leftstart", m.nLeftStart);
        readKey("%d/leftend", m.nLeftEnd);
        readKey("%d/bottomrecvnum", m.nBottomRecvNum);
        readKey("%d/rightrecvnum", m.nRightRecvNum);
        readKey("%d/toprecvnum", m.nTopRecvNum);
        readKey("%d/leftrecvnum", m.nLeftRecvNum);
        readKey("%d/bottompcbnum", m.nBottomPcbNum);
        readKey("%d/rightpcbnum", m.nRightPcbNum);
        readKey("%d/toppcbnum", m.nTopPcbNum);
        readKey("%d/leftpcbnum", m.nLeftPcbNum);
        // Counts index the tables: cut them to the table sizes (negative counts read nothing).
        for (int *count : {&m.nBottomPcbNum, &m.nRightPcbNum, &m.nTopPcbNum, &m.nLeftPcbNum})
            *count = std::clamp(*count, 0, MULTIIR_MAX_PCB);
        m.nTotalRecvNum = std::clamp(m.nTotalRecvNum, 0, MULTIIR_MAX_RECV);
        struct Side
        {
            const char *start;
            const char *end;
            int count;
            int *starts;
            int *ends;
        };
        // The counts are copied here, so this table has to be built after the clamping above. The
        // pointers lead into the record itself, and the loop below fills its arrays through them.
        const Side sides[4] = {
            {"%d/bottompcbstart%d", "%d/bottompcbend%d", m.nBottomPcbNum, m.nBottomPcbStart, m.nBottomPcbEnd},
            {"%d/rightpcbstart%d", "%d/rightpcbend%d", m.nRightPcbNum, m.nRightPcbStart, m.nRightPcbEnd},
            {"%d/toppcbstart%d", "%d/toppcbend%d", m.nTopPcbNum, m.nTopPcbStart, m.nTopPcbEnd},
            {"%d/leftpcbstart%d", "%d/leftpcbend%d", m.nLeftPcbNum, m.nLeftPcbStart, m.nLeftPcbEnd}};
        for (const Side &s : sides) {
            for (int k = 1; k <= s.count; ++k) {
                // For model 2 and k = 3 the bottom side reads "2/bottompcbstart3" into
                // nBottomPcbStart[2].
                readInto(key(s.start, n, k), s.starts[k - 1]);
                readInto(key(s.end, n, k), s.ends[k - 1]);
            }
        }
        for (int i = 1; i <= m.nTotalRecvNum; ++i) {
            readInto(key("%d/startid%d", n, i), m.nStartID[i - 1]);
            readInto(key("%d/endid%d", n, i), m.nEndID[i - 1]);
            // Both ends belong to the range: start 5 and end 12 make 8. If a key was missing, the
            // value already in the field is used.
            m.nSendNum[i - 1] = m.nEndID[i - 1] - m.nStartID[i - 1] + 1;
        }
    }
}

namespace {

// The text between the first double quote after pos and the next one; empty (and false) when
// there is none or it is longer than 19 characters.
bool quotedAfter(const QByteArray &line, int pos, QByteArray &out)
{
    // Callers pass the result of indexOf() directly, so an attribute that is not on the line
    // arrives as -1.
    if (pos < 0)
        return false;
    const int open = line.indexOf('"', pos);
    if (open < 0)
        return false;
    const int close = line.indexOf('"', open + 1);
    if (close < 0 || close - open - 1 > 19)
        return false;
    out = line.mid(open + 1, close - open - 1);
    return true;
}

// Compares with upper-case names, which works because GetXMLInfo converts each line before taking
// texts from it.
int buttonType(const QByteArray &name)
{
    if (name == "APPONLY")
        return 0;
    if (name == "SERVERONLY")
        return 1;
    if (name == "COMPOUND")
        return 2;
    return 3;
}

// The code is the name's position in the table, for example 5 for "PASTE", so reordering or
// inserting names changes the stored codes. An unknown name gives -1, which makes the caller leave
// the button's function alone.
int functionCode(const QByteArray &name)
{
    static const char *const names[] = {"UNDO",       "PAGEDOWN",    "PAGEUP",      "COPY",     "CUT",
                                        "PASTE",      "ENTER",       "TAB",         "ESC",      "BACKSPACE",
                                        "ALT+F4",     "CALIBRATE",   "REDO",        "STARTAPP", "DOUBLECLICK",
                                        "RIGHTCLICK", "WINDOWONOFF", "WINDOWSWITCH"};
    for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i)
        if (name == names[i])
            return i;
    return name == "NULL" ? 200 : -1;
}

} // namespace

// Each line is examined once, in the current state, so a solution, its buttons and their functions
// are expected on separate lines. The path runs from the list tag to a solution, to its buttons,
// and for some button types on to a function line and back.
int GetXMLInfo(const char *szXmlFilePath)
{
    if (!szXmlFilePath) {
        Pub_LogMessage(LOG_GUI, "GetXMLInfo", 0, "szXmlFilePath == NULL");
        return -1;
    }
    QFile file(QFile::decodeName(szXmlFilePath));
    if (!file.open(QIODevice::ReadOnly)) {
        Pub_LogMessage(LOG_GUI, "GetXMLInfo", 0, "open File:%s error", szXmlFilePath);
        return 100;
    }
    enum { BeforeList, ExpectSolution, ExpectButton, ExpectFunction } state = BeforeList;
    int row = -1;  // solution row in use
    int count = 0; // buttons of the open solution
    int button = -1;
    // The number of buttons is known only when a solution is over, so it is written afterwards:
    // with 5 buttons, entries 0 to 4 get buttonCount 5, by position and not by button number.
    // Before the first solution row is -1 and nothing is written.
    auto closeRow = [&] {
        if (row < 0 || row >= SOLUTION_NUM)
            return;
        for (int i = 0; i < std::min(count, SOLUTION_BUTTONS); ++i)
            g_astSolutionKeys[row][i].buttonCount = count;
    };
    bool done = false;
    while (!done && !file.atEnd()) {
        // Upper case makes tags and values match in any spelling. A line longer than the limit
        // comes back in pieces, each handled as a line of its own.
        const QByteArray line = file.readLine(290).toUpper();
        QByteArray value;
        switch (state) {
        case BeforeList:
            if (line.contains("<SOLUTIONS>"))
                state = ExpectSolution;
            break;
        case ExpectSolution:
            // The id is the quoted text after the first '=' on the line, so it has to be the first
            // attribute.
            if (line.contains("<SOLUTION") && line.contains("ID") && quotedAfter(line, line.indexOf('='), value)) {
                const int id = value.toInt();
                // Zero, which is also what toInt() gives for text that is no number, skips the
                // solution: the state stays, and its button lines are passed over.
                if (id == 0)
                    break;
                // Must come before row and count change, as both still describe the previous
                // solution.
                closeRow();
                if (row + 1 >= SOLUTION_NUM) {
                    done = true; // no room for further solutions
                    // The last row has just been closed; a row outside the table makes the
                    // closeRow() after the loop do nothing, and the result becomes SOLUTION_NUM.
                    row = SOLUTION_NUM;
                    break;
                }
                ++row;
                for (SOLUTIONKEYINFO &e : g_astSolutionKeys[row])
                    e.solutionId = id;
                count = 0;
                state = ExpectButton;
            }
            break;
        case ExpectButton:
            if (line.contains("<BUTTON")) {
                QByteArray number, type;
                if (!quotedAfter(line, line.indexOf('='), number) || !quotedAfter(line, line.indexOf("TYPE"), type))
                    break;
                bool ok = false;
                button = number.toInt(&ok);
                // The number is used directly as the index, from 0 to 149. A button outside that
                // range is neither stored nor counted.
                if (!ok || button < 0 || button >= SOLUTION_BUTTONS) {
                    button = -1;
                    break;
                }
                g_astSolutionKeys[row][button].type = buttonType(type);
                // Counts accepted button lines, so a number that appears twice counts twice;
                // closeRow() limits its loop for that reason.
                ++count;
                // A line with number 2 and type "Compound" sets type 2 in entry 2 and then waits
                // for the content. Other types do not wait, and their function field is not
                // written.
                if (type == "SERVERONLY" || type == "COMPOUND")
                    state = ExpectFunction;
            } else if (line.contains("</SOLUTION")) {
                state = ExpectSolution;
            }
            break;
        case ExpectFunction:
            // A solution that closes while a function is still awaited ends the whole read; the
            // rows filled so far are kept.
            if (line.contains("</SOLUTION") && !line.contains("<FUNCTION")) {
                done = true;
            } else if (line.contains("CONTENT")) {
                if (quotedAfter(line, line.indexOf("CONTENT"), value)) {
                    const int code = functionCode(value);
                    if (code >= 0 && button >= 0)
                        g_astSolutionKeys[row][button].function = code;
                }
                // Returns to the buttons even if the content was unusable, so one unknown function
                // name does not hold up the rest.
                state = ExpectButton;
            }
            break;
        }
    }
    // No further solution follows to close the last one, so its count is written here.
    closeRow();
    file.close();
    // Rows start at 0, so the last row plus 1 is the number of rows used. A file without a usable
    // solution answers 1, as does a file with one.
    return row < 0 ? 1 : std::min(row, SOLUTION_NUM - 1) + 1;
}
