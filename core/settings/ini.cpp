#include "core/settings/ini.h"

#include "core/configdir.h"
#include "core/log.h"
#include "core/settings/cfgvars.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSaveFile>
#include <QTextCodec>

#include <array>
#include <cstring>

namespace slate::settings {

QTextCodec *systemCodec()
{
    // Qt knows no codec named "System" on Linux; the locale codec stands in, and a locale that
    // is not UTF-8 (the plain C locale of a service) still gets UTF-8 files.
    QTextCodec *c = QTextCodec::codecForLocale();
    if (c && c->mibEnum() == 106)
        return c;
    return QTextCodec::codecForName("UTF-8");
}

QMutex &iniWriteLock()
{
    static QMutex lock;
    return lock;
}

void copyText(char *dst, int cap, const QByteArray &utf8)
{
    if (!dst || cap <= 0)
        return;
    std::memset(dst, 0, size_t(cap));
    int n = std::min(int(utf8.size()), cap - 1);
    if (n < utf8.size()) {
        // Never cut inside a character: step back over continuation bytes (10xxxxxx).
        while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, utf8.constData(), size_t(n));
}

int toIntOr0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads the value text of an INI line the way QSettings does: quoted parts with C escapes,
// "," between values of a list (joined again with ", "), ";" starting a comment outside quotes,
// and "@@" standing for a leading "@".
QString unescapeValue(const QString &raw)
{
    // Most values hold none of the characters that need the full reading below.
    bool plain = true;
    for (const QChar c : raw) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(',')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        QString v = raw.trimmed();
        if (v.startsWith(QLatin1String("@@")))
            v.remove(0, 1);
        return v;
    }
    QStringList parts;
    QString cur;
    bool quoted = false;
    bool anyQuote = false;
    auto finish = [&]() {
        parts.append(anyQuote ? cur : cur.trimmed());
        cur.clear();
        anyQuote = false;
    };
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            anyQuote = true;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar e = raw.at(++i);
            switch (e.unicode()) {
            case 'n':
                cur += QLatin1Char('\n');
                break;
            case 'r':
                cur += QLatin1Char('\r');
                break;
            case 't':
                cur += QLatin1Char('\t');
                break;
            case 'a':
                cur += QLatin1Char('\a');
                break;
            case 'b':
                cur += QLatin1Char('\b');
                break;
            case 'f':
                cur += QLatin1Char('\f');
                break;
            case 'v':
                cur += QLatin1Char('\v');
                break;
            case 'x': {
                int j = i + 1;
                uint code = 0;
                // Only ASCII hex digits count; any other character (CJK text included) ends the code.
                for (int d; j < raw.size() && j < i + 5 && (d = hexDigit(raw.at(j))) >= 0; ++j)
                    code = code * 16 + uint(d);
                cur += QChar(code);
                i = j - 1;
                break;
            }
            default:
                cur += e;
                break;
            }
            continue;
        }
        if (!quoted && c == QLatin1Char(';'))
            break;
        if (!quoted && c == QLatin1Char(',')) {
            finish();
            continue;
        }
        cur += c;
    }
    finish();
    QString v = parts.join(QLatin1String(", "));
    if (v.startsWith(QLatin1String("@@")))
        v.remove(0, 1);
    return v;
}

// A value as QSettings would write it, so that QSettings and this reader read it back unchanged.
QString escapeValue(const QString &v)
{
    bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    QString out;
    if (v.startsWith(QLatin1Char('@')))
        out += QLatin1Char('@');
    // A hex digit right after a "\x" escape would be read as part of it ("\x5" "0" as "\x50"):
    // such digits are escaped too, as QSettings does.
    bool escapeNextIfDigit = false;
    for (const QChar c : v) {
        if (escapeNextIfDigit && hexDigit(c) >= 0) {
            out += QString::asprintf("\\x%x", c.unicode());
            continue;
        }
        escapeNextIfDigit = false;
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case ';':
        case ',':
        case '=':
            quote = true;
            out += c;
            break;
        default:
            if (c.unicode() < 0x20) {
                out += QString::asprintf("\\x%x", c.unicode());
                escapeNextIfDigit = true;
            } else {
                out += c;
            }
        }
    }
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

QString unescapeKey(const QString &k)
{
    if (!k.contains(QLatin1Char('%')))
        return k;
    QString out;
    for (int i = 0; i < k.size(); ++i) {
        if (k.at(i) == QLatin1Char('%') && i + 2 < k.size() && k.at(i + 1) != QLatin1Char('U')) {
            bool ok = false;
            const uint c = k.mid(i + 1, 2).toUInt(&ok, 16);
            if (ok) {
                out += QChar(c);
                i += 2;
                continue;
            }
        }
        out += k.at(i);
    }
    return out;
}

// The index form of a key: lower case. Keys are ASCII as a rule, and lower-casing those needs
// no Unicode tables; any other text goes through QString::toLower, which gives the same for ASCII.
QString lowerKey(const QString &k)
{
    const int n = int(k.size());
    const QChar *p = k.constData();
    int i = 0;
    for (; i < n; ++i) {
        const ushort u = p[i].unicode();
        if (u >= 0x80)
            return k.toLower();
        if (u >= 'A' && u <= 'Z')
            break;
    }
    if (i == n)
        return k;
    QString out = k;
    QChar *d = out.data();
    for (; i < n; ++i) {
        const ushort u = d[i].unicode();
        if (u >= 0x80)
            return k.toLower();
        if (u >= 'A' && u <= 'Z')
            d[i] = QChar(ushort(u + ('a' - 'A')));
    }
    return out;
}

// lowerKey of "group/key" (of the key alone without a group), built in one piece.
QString lowerJoined(const QString &group, const QString &key)
{
    if (group.isEmpty())
        return lowerKey(key);
    const int g = int(group.size());
    QString out(g + 1 + int(key.size()), Qt::Uninitialized);
    QChar *d = out.data();
    const auto lowerAscii = [](const QString &from, QChar *to) {
        const QChar *p = from.constData();
        for (int i = 0, n = int(from.size()); i < n; ++i) {
            const ushort u = p[i].unicode();
            if (u >= 0x80)
                return false;
            to[i] = QChar(ushort(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u));
        }
        return true;
    };
    d[g] = QLatin1Char('/');
    if (!lowerAscii(group, d) || !lowerAscii(key, d + g + 1))
        return lowerKey(group + QLatin1Char('/') + key);
    return out;
}

QString valueText(const QVariant &v)
{
    if (v.type() == QVariant::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

} // namespace

IniFile::IniFile(const QString &path, Codec codec)
    : m_path(path), m_kind(codec), m_codec(codec == Utf8 ? QTextCodec::codecForName("UTF-8") : systemCodec())
{
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        return;
    }
    m_lines = f.readAll().split('\n');
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    Section *cur = nullptr;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].endsWith('\r'))
            m_lines[i].chop(1);
        const QString line = m_codec->toUnicode(m_lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            QString name = unescapeKey(line.mid(1, end < 0 ? -1 : end - 1).trimmed());
            if (name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                name.clear();
            cur = section(name, true);
            if (cur->headerLine < 0)
                cur->headerLine = i;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        if (!cur)
            cur = section(QString(), true);
        const QString key = unescapeKey(line.left(eq).trimmed());
        const int si = int(cur - m_sections.data());
        cur->entries.append({key, unescapeValue(line.mid(eq + 1)), i, false});
        // The first of a repeated key counts: a new slot alone takes this entry.
        const int known = int(m_index.size());
        QPair<int, int> &slot = m_index[lowerJoined(cur->name, key)];
        if (m_index.size() != known)
            slot = qMakePair(si, int(cur->entries.size()) - 1);
    }
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Each byte's lower-case form, as QByteArray::toLower gives it.
const std::array<char, 256> &lowerTable()
{
    static const std::array<char, 256> table = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        all = std::move(all).toLower();
        std::array<char, 256> t{};
        std::memcpy(t.data(), all.constData(), t.size());
        return t;
    }();
    return table;
}

// Lower-cases n bytes into out, reusing its storage, exactly as QByteArray::toLower does.
void lowerInto(QByteArray &out, const char *p, int n)
{
    const std::array<char, 256> &table = lowerTable();
    out.resize(n);
    char *d = out.data();
    for (int i = 0; i < n; ++i)
        d[i] = table[uchar(p[i])];
}

// Whether n bytes, lower-cased, are the lower-case bytes of want.
bool equalsLowered(const char *p, int n, const QByteArray &want)
{
    if (n != want.size())
        return false;
    const std::array<char, 256> &table = lowerTable();
    const char *w = want.constData();
    for (int i = 0; i < n; ++i)
        if (table[uchar(p[i])] != w[i])
            return false;
    return true;
}

// Walks the key lines of an INI file in file order, with the rules of the single-key reads:
// lines trimmed of blanks, ";" and "#" lines skipped, groups and keys compared as lower-case
// bytes, "General" standing for no group, "%XX" escapes decoded. group(g) is told each group
// header and answers whether the keys under it matter; key(k, value, length) gets each key that
// matters with its raw value bytes and answers false to stop. Keys before the first header
// belong to no group.
//
// onlyGroup, when given, is the one group whose keys matter (lower case, neither empty nor
// "general", without "%"): a header without escapes is then compared with it as it stands, and
// group() is asked only about headers with escapes.
template <class GroupFn, class KeyFn>
void walkKeyLines(const QByteArray &data, QTextCodec *c, GroupFn group, KeyFn key, const QByteArray *onlyGroup = nullptr)
{
    bool inGroup = group(QByteArray());
    QByteArray g, k;
    const char *p = data.constData();
    const char *const end = p + data.size();
    while (p < end) {
        if (!inGroup) {
            // Nothing before the next group header matters: jump to the next line that starts,
            // after blanks, with "[".
            const char *q = p;
            const char *header = end;
            while (q < end && (q = static_cast<const char *>(std::memchr(q, '[', size_t(end - q))))) {
                const char *b = q;
                while (b > p && b[-1] != '\n' && isBlank(b[-1]))
                    --b;
                if (b == p || b[-1] == '\n') {
                    header = b;
                    break;
                }
                ++q;
            }
            p = header;
            if (p == end)
                break;
        }
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *b = p;
        const char *e = nl ? nl : end;
        p = nl ? nl + 1 : end;
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        if (b == e || *b == ';' || *b == '#')
            continue;
        if (*b == '[') {
            const char *close = static_cast<const char *>(std::memchr(b, ']', size_t(e - b)));
            const char *gb = b + 1;
            const char *ge = close ? close : e;
            while (gb < ge && isBlank(*gb))
                ++gb;
            while (ge > gb && isBlank(ge[-1]))
                --ge;
            if (onlyGroup && !std::memchr(gb, '%', size_t(ge - gb))) {
                inGroup = equalsLowered(gb, int(ge - gb), *onlyGroup);
                continue;
            }
            lowerInto(g, gb, int(ge - gb));
            if (g == "general")
                g.clear();
            if (g.contains('%'))
                g = c->fromUnicode(unescapeKey(c->toUnicode(g))).toLower();
            inGroup = group(g);
            continue;
        }
        if (!inGroup)
            continue;
        const char *eq = static_cast<const char *>(std::memchr(b, '=', size_t(e - b)));
        if (!eq || eq == b)
            continue;
        const char *ke = eq;
        while (ke > b && isBlank(ke[-1]))
            --ke;
        lowerInto(k, b, int(ke - b));
        if (k.contains('%'))
            k = c->fromUnicode(unescapeKey(c->toUnicode(k))).toLower();
        if (!key(k, eq + 1, int(e - eq - 1)))
            return;
    }
}

QTextCodec *codecOf(IniFile::Codec codec)
{
    return codec == IniFile::Utf8 ? QTextCodec::codecForName("UTF-8") : systemCodec();
}

// "group/key" as the lower-case bytes the walker hands out: the group is everything before the
// last "/", and "General" (any case) is no group.
QByteArray lookupKey(QTextCodec *c, const QString &key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    QString group = slash < 0 ? QString() : key.left(slash);
    if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        group.clear();
    return c->fromUnicode(group).toLower() + '/' + c->fromUnicode(key.mid(slash + 1)).toLower();
}

// The same for a key of ASCII characters, which every codec here encodes as themselves, built
// in buf without going through QString; false when the key is not ASCII or does not fit.
bool asciiLookupKey(const char *key, char *buf, int cap, int &len)
{
    int n = 0;
    int slash = -1;
    for (; key[n]; ++n) {
        if (uchar(key[n]) >= 0x80 || n + 2 > cap)
            return false;
        if (key[n] == '/')
            slash = n;
    }
    const bool general = slash == 7 && qstrnicmp(key, "general", 7) == 0;
    len = 0;
    for (int i = 0; i < n; ++i) {
        if (i == 0 && (slash < 0 || general))
            buf[len++] = '/';
        if (general && i <= slash)
            continue;
        const char ch = key[i];
        buf[len++] = ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
    }
    if (n == 0)
        buf[len++] = '/';
    return true;
}

QString decodedValue(QTextCodec *c, const char *raw, int length)
{
    const QString v = unescapeValue(c->toUnicode(raw, length));
    return v.isNull() ? QStringLiteral("") : v;
}

} // namespace

QString IniFile::readOne(const QString &path, Codec codec, const QString &key, const QString &def)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return def;
    const QByteArray data = f.readAll();
    QTextCodec *c = codecOf(codec);
    // Keys and groups of these files are ASCII: compare bytes first, decode only the hit.
    const QByteArray want = lookupKey(c, key);
    const int slash = int(want.lastIndexOf('/'));
    const QByteArray wantGroup = want.left(slash);
    const QByteArray wantKey = want.mid(slash + 1);
    const bool plainGroup = !wantGroup.isEmpty() && wantGroup != "general" && !wantGroup.contains('%');
    QString found = def;
    walkKeyLines(
        data, c, [&](const QByteArray &g) { return g == wantGroup; },
        [&](const QByteArray &k, const char *raw, int length) {
            if (k != wantKey)
                return true;
            found = decodedValue(c, raw, length);
            return false;
        },
        plainGroup ? &wantGroup : nullptr);
    return found;
}

IniValues::IniValues(const QString &path, IniFile::Codec codec) : m_codec(codecOf(codec))
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    m_data = f.readAll();
    buildIndex();
}

IniValues::IniValues(const QByteArray &contents, IniFile::Codec codec) : m_codec(codecOf(codec)), m_data(contents)
{
    buildIndex();
}

void IniValues::buildIndex()
{
    m_index.reserve(int(m_data.count('\n')) + 1);
    QByteArray full;
    int groupLength = 1;
    full = "/";
    walkKeyLines(
        m_data, m_codec,
        [&](const QByteArray &g) {
            full = g + '/';
            groupLength = int(full.size());
            return true;
        },
        [&](const QByteArray &k, const char *raw, int length) {
            // A key holding "/" can never be asked for: the last "/" of a wanted key ends its group.
            if (k.contains('/'))
                return true;
            full.resize(groupLength);
            full += k;
            if (!m_index.contains(full)) // the first of a repeated key counts
                m_index.insert(full, qMakePair(int(raw - m_data.constData()), length));
            return true;
        });
}

QString IniValues::found(const QByteArray &lookup, const QString &def) const
{
    const auto it = m_index.constFind(lookup);
    return it == m_index.constEnd() ? def : decodedValue(m_codec, m_data.constData() + it->first, it->second);
}

QString IniValues::text(const QString &key, const QString &def) const
{
    return found(lookupKey(m_codec, key), def);
}

QString IniValues::text(const char *utf8Key, const QString &def) const
{
    char buf[128];
    int len = 0;
    if (asciiLookupKey(utf8Key, buf, int(sizeof buf), len))
        return found(QByteArray::fromRawData(buf, len), def);
    return text(QString::fromUtf8(utf8Key), def);
}

IniFile::Section *IniFile::section(const QString &group, bool create)
{
    for (Section &s : m_sections)
        if (s.name.compare(group, Qt::CaseInsensitive) == 0)
            return &s;
    if (!create)
        return nullptr;
    m_sections.append({group, -1, {}});
    return &m_sections.last();
}

QString IniFile::resolve(const QString &key) const
{
    const auto it = m_index.constFind(lowerKey(key));
    if (it == m_index.constEnd())
        return QString();
    const Section &s = m_sections.at(it->first);
    const QString &k = s.entries.at(it->second).key;
    return s.name.isEmpty() ? k : s.name + QLatin1Char('/') + k;
}

QString IniFile::text(const QString &key, const QString &def) const
{
    const auto it = m_index.constFind(lowerKey(key));
    if (it == m_index.constEnd())
        return def;
    const QString &v = m_sections.at(it->first).entries.at(it->second).value;
    return v.isNull() ? QStringLiteral("") : v;
}

int IniFile::integer(const QString &key, int def) const
{
    const auto it = m_index.constFind(lowerKey(key));
    if (it == m_index.constEnd())
        return def;
    return toIntOr0(m_sections.at(it->first).entries.at(it->second).value);
}

QStringList IniFile::allKeys() const
{
    QStringList keys;
    for (const Section &s : m_sections)
        for (const Entry &e : s.entries)
            keys.append(s.name.isEmpty() ? e.key : s.name + QLatin1Char('/') + e.key);
    return keys;
}

void IniFile::setValue(const QString &key, const QVariant &value)
{
    const QString v = valueText(value);
    m_dirty = true;
    const auto it = m_index.constFind(lowerKey(key));
    if (it != m_index.constEnd()) {
        Entry &e = m_sections[it->first].entries[it->second];
        e.value = v;
        e.changed = true;
        return;
    }
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    Section *s = section(slash < 0 ? QString() : key.left(slash), true);
    s->entries.append({key.mid(slash + 1), v, -1, true});
    m_index.insert(lowerKey(key), qMakePair(int(s - m_sections.data()), int(s->entries.size()) - 1));
}

void IniFile::buildIndex()
{
    m_index.clear();
    for (int si = 0; si < m_sections.size(); ++si) {
        const Section &s = m_sections.at(si);
        for (int ei = 0; ei < s.entries.size(); ++ei) {
            const QString &k = s.entries.at(ei).key;
            const QString full = lowerKey(s.name.isEmpty() ? k : s.name + QLatin1Char('/') + k);
            if (!m_index.contains(full)) // the first of two equal keys counts, as when reading
                m_index.insert(full, qMakePair(si, ei));
        }
    }
}

void IniFile::removeGroup(const QString &group)
{
    int si = -1;
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections.at(i).name.compare(group, Qt::CaseInsensitive) == 0)
            si = i;
    if (si < 0)
        return;
    // Every header of the group in the file (a group may be split) up to the next header.
    bool inGroup = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString line = m_codec->toUnicode(m_lines.at(i)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            QString name = unescapeKey(line.mid(1, end < 0 ? -1 : end - 1).trimmed());
            if (name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                name.clear();
            inGroup = name.compare(group, Qt::CaseInsensitive) == 0;
        }
        if (inGroup)
            m_droppedLines.insert(i);
    }
    for (const Entry &e : m_sections.at(si).entries)
        if (e.line >= 0)
            m_droppedLines.insert(e.line);
    m_sections.remove(si);
    buildIndex();
    m_dirty = true;
}

bool IniFile::sync()
{
    if (!m_dirty)
        return true;
    if (m_readFailed)
        return false;
    auto entryLine = [this](const Entry &e) {
        return m_codec->fromUnicode(e.key + QLatin1Char('=') + escapeValue(e.value));
    };
    QHash<int, QByteArray> replaced;
    QHash<int, QList<QByteArray>> after; // new entries of existing sections, after that line
    QByteArray tail;
    for (const Section &s : m_sections) {
        int last = s.headerLine;
        QList<QByteArray> added;
        for (const Entry &e : s.entries) {
            if (e.line >= 0) {
                last = std::max(last, e.line);
                if (e.changed)
                    replaced.insert(e.line, entryLine(e));
            } else {
                added.append(entryLine(e));
            }
        }
        if (added.isEmpty())
            continue;
        if (last >= 0) {
            after[last] += added;
        } else {
            if (!tail.isEmpty() || !m_lines.isEmpty())
                tail += '\n';
            if (!s.name.isEmpty())
                tail += '[' + m_codec->fromUnicode(s.name) + "]\n";
            for (const QByteArray &l : added)
                tail += l + '\n';
        }
    }
    QByteArray out;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_droppedLines.contains(i))
            continue;
        out += replaced.value(i, m_lines.at(i)) + '\n';
        for (const QByteArray &l : after.value(i))
            out += l + '\n';
    }
    // One blank line before the new sections, also where a removed group left one already.
    if (tail.startsWith('\n') && (out.isEmpty() || out.endsWith("\n\n")))
        tail.remove(0, 1);
    out += tail;

    const bool existed = QFileInfo::exists(m_path);
    const QFileDevice::Permissions perms = QFile::permissions(m_path);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        return false;
    if (existed)
        QFile::setPermissions(m_path, perms);
    // A file that holds a password stays readable by its owner only.
    static const char *const kPasswordKeys[] = {"AP/pwd", "AP/pwd_5G", "DIAGNOSE/sendpwd"};
    for (const char *k : kPasswordKeys) {
        if (contains(QString::fromLatin1(k))) {
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            break;
        }
    }
    // Re-read line positions: a second sync on this object starts from the file as written.
    *this = IniFile(m_path, m_kind);
    return true;
}

} // namespace slate::settings

using slate::settings::IniFile;

namespace {

bool nullArgs(const char *name, const char *config, const char *path)
{
    if (config && path)
        return false;
    Pub_LogMessage(LOG_GUI, name, 0, "config == NULL or szConfigFilePath == NULL");
    return true;
}

QString filePath(const char *path)
{
    return QFile::decodeName(path);
}
QString keyText(const char *key)
{
    return QString::fromUtf8(key);
}

// The value before the comment ("12 / remark" -> "12 "), or the whole value.
QString cutComment(const QString &v)
{
    const int slash = v.indexOf(QLatin1Char('/'));
    return slash < 0 ? v : v.left(slash);
}

} // namespace

int GetConfigValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetConfigValue", config, szConfigFilePath))
        return -1;
    const QString v = IniFile::readOne(filePath(szConfigFilePath), IniFile::Utf8, keyText(config), QString());
    return v.isNull() ? -100 : slate::settings::toIntOr0(v);
}

QString GetConfigString(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetConfigString", config, szConfigFilePath))
        return QString();
    return IniFile::readOne(filePath(szConfigFilePath), IniFile::System, keyText(config), QString());
}

void ChangeConfigInfo(const char *config, const QVariant &value, const char *szConfigFilePath)
{
    if (nullArgs("ChangeConfigInfo", config, szConfigFilePath))
        return;
    if (!QFileInfo::exists(filePath(szConfigFilePath))) {
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 3, "%s not exits", szConfigFilePath);
        return;
    }
    QMutexLocker lock(&slate::settings::iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    f.setValue(keyText(config), value);
    if (!f.sync())
        Pub_LogMessage(LOG_GUI, "ChangeConfigInfo", 3, "write %s failed", szConfigFilePath);
    SetCfgFileAttributes(g_szConfigPath, 1);
}

void ChangeCalibrateInfo(const char *szConfigFilePath)
{
    if (!szConfigFilePath) {
        Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 0, "szConfigFilePath == NULL");
        return;
    }
    Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 6, "server.dat file full path == %s", szConfigFilePath);
    QMutexLocker lock(&slate::settings::iniWriteLock());
    SetCfgFileAttributes(g_szConfigPath, 0);
    IniFile f(filePath(szConfigFilePath), IniFile::System);
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        for (int p = 0; p < CALIBRATE_POINTS; ++p)
            Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 7,
                           "(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!", s, p,
                           g_pCalibratePoints[s][p].x, s, p, g_pCalibratePoints[s][p].y);
    for (int s = 0; s < CALIBRATE_SETS; ++s)
        for (int p = 0; p < CALIBRATE_POINTS; ++p) {
            f.setValue(QStringLiteral("PointInfo%1/px%2").arg(s).arg(p), g_pCalibratePoints[s][p].x);
            f.setValue(QStringLiteral("PointInfo%1/py%2").arg(s).arg(p), g_pCalibratePoints[s][p].y);
        }
    if (!f.sync())
        Pub_LogMessage(LOG_GUI, "ChangeCalibrateInfo", 3, "write %s failed", szConfigFilePath);
    SetCfgFileAttributes(g_szConfigPath, 1);
}

namespace {

// The board data rules on a value read with its missing-key text: -99 (-99.0) for an empty
// value, the text before the first "/" otherwise.
int noteInteger(const QString &read)
{
    const QString v = read.trimmed();
    if (v.isEmpty())
        return -99;
    return slate::settings::toIntOr0(cutComment(v));
}

QString noteText(const QString &read)
{
    return cutComment(read).trimmed();
}

double noteDouble(const QString &read)
{
    const QString v = read.trimmed();
    if (v.isEmpty())
        return -99.0;
    bool ok = false;
    const double d = QLocale::c().toDouble(cutComment(v).trimmed(), &ok);
    return ok ? d : 0.0;
}

const QString kMissingInteger = QStringLiteral("-100");
const QString kMissingDouble = QStringLiteral("0");

} // namespace

int GetNoteCfgValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgValue", config, szConfigFilePath))
        return -1;
    return noteInteger(IniFile::readOne(filePath(szConfigFilePath), IniFile::Utf8, keyText(config), kMissingInteger));
}

QString GetNoteCfgString(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgString", config, szConfigFilePath))
        return QString();
    return noteText(IniFile::readOne(filePath(szConfigFilePath), IniFile::System, keyText(config), QString()));
}

double GetNoteCfgDoubleValue(const char *config, const char *szConfigFilePath)
{
    if (nullArgs("GetNoteCfgDoubleValue", config, szConfigFilePath))
        return -1.0;
    return noteDouble(IniFile::readOne(filePath(szConfigFilePath), IniFile::Utf8, keyText(config), kMissingDouble));
}

namespace slate::settings {

// The "System" codec of GetNoteCfgString is a UTF-8 codec on Linux (systemCodec), so one table
// read as UTF-8 serves all three kinds of value.
NoteCfgFile::NoteCfgFile(const char *szConfigFilePath)
    : m_path(szConfigFilePath), m_values(szConfigFilePath ? filePath(szConfigFilePath) : QString(), IniFile::Utf8)
{
}

NoteCfgFile::NoteCfgFile(const char *szConfigFilePath, const QByteArray &contents)
    : m_path(szConfigFilePath), m_values(contents, IniFile::Utf8)
{
}

int NoteCfgFile::value(const char *config) const
{
    if (nullArgs("GetNoteCfgValue", config, m_path.isNull() ? nullptr : m_path.constData()))
        return -1;
    return noteInteger(m_values.text(config, kMissingInteger));
}

QString NoteCfgFile::string(const char *config) const
{
    if (nullArgs("GetNoteCfgString", config, m_path.isNull() ? nullptr : m_path.constData()))
        return QString();
    return noteText(m_values.text(config, QString()));
}

double NoteCfgFile::doubleValue(const char *config) const
{
    if (nullArgs("GetNoteCfgDoubleValue", config, m_path.isNull() ? nullptr : m_path.constData()))
        return -1.0;
    return noteDouble(m_values.text(config, kMissingDouble));
}

} // namespace slate::settings
