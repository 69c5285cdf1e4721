#pragma once
// The 64-byte touch report of the standard-module HID layout: byte 0 = 1, up to six 10-byte
// contact records from byte 1 (status, contact id, x, y, width, height as 16-bit little-endian
// values), the frame's contact count in byte 63.

#include <QByteArray>

#include <initializer_list>

namespace slate::test {

struct StdModuleContact
{
    int status;
    int id;
    int x;
    int y;
    int w = 0;
    int h = 0;
};

inline QByteArray stdModuleReport(std::initializer_list<StdModuleContact> contacts, int count)
{
    QByteArray r(64, 0);
    r[0] = 1;
    int off = 1;
    for (const StdModuleContact &c : contacts) {
        const int v[] = {c.x, c.y, c.w, c.h};
        r[off] = char(c.status);
        r[off + 1] = char(c.id);
        for (int i = 0; i < 4; ++i) {
            r[off + 2 + 2 * i] = char(v[i] & 0xFF);
            r[off + 3 + 2 * i] = char(v[i] >> 8);
        }
        off += 10;
    }
    r[63] = char(count);
    return r;
}

} // namespace slate::test
