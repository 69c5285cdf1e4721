#pragma once
// Writes small stored (uncompressed) zip archives for the tests, with chosen entry names and Unix
// modes, so packages with hostile paths or links can be made without an archiver.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace slate::test {

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    uint32_t mode = 0100644; // regular file; 0120777 makes a link whose target is data
};

inline uint32_t zipCrc32(const QByteArray &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray makeZip(const QList<ZipEntry> &entries)
{
    auto u16 = [](QByteArray &b, uint32_t v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](QByteArray &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    QByteArray out, central;
    for (const ZipEntry &e : entries) {
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = zipCrc32(e.data);
        u32(out, 0x04034b50);
        u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, uint32_t(e.data.size())), u32(out, uint32_t(e.data.size()));
        u16(out, uint32_t(e.name.size())), u16(out, 0);
        out += e.name + e.data;
        u32(central, 0x02014b50);
        u16(central, 0x031E), u16(central, 20), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0x21);
        u32(central, crc), u32(central, uint32_t(e.data.size())), u32(central, uint32_t(e.data.size()));
        u16(central, uint32_t(e.name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, e.mode << 16), u32(central, offset);
        central += e.name;
    }
    const uint32_t cdOffset = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0), u16(out, uint32_t(entries.size())), u16(out, uint32_t(entries.size()));
    u32(out, uint32_t(central.size())), u32(out, cdOffset), u16(out, 0);
    return out;
}

} // namespace slate::test
