#pragma once
// Small multi-IR frame designs whose geometry the tests work out by hand, and the common PCB
// kinds they use.

#include "input/multiir/pcbdesign.h"

#include <cstring>
#include <memory>

namespace slate::test {

// Kinds used below (pitch, receivers, emitters):
//  "WIDE": 12 mm, 2 receivers, 8 emitters: wide pitch (12 / 2 - 5 > 0), 4 emitters per
//          receiver, length 8 x 12 = 96.
//  "NARROW": 10 mm, 1 receiver, 4 emitters: narrow (10 / 2 - 5 = 0), length
//          (1 + 4) x 5 + 3 x (10 - 5) = 40, t = max(0, 10 - 10) = 0.
//  "LONG": 12 mm, 10 receivers, 40 emitters: length 480 (special short PCB of 24 emitters).
inline void addKinds()
{
    g_cCommPcbTable.Clear();
    g_cCommPcbTable.AddCommPcb("WIDE", 12, 2, 8);
    g_cCommPcbTable.AddCommPcb("NARROW", 10, 1, 4);
    g_cCommPcbTable.AddCommPcb("LONG", 12, 10, 40);
    g_cCommPcbTable.AddCommPcb("BAD", 12, 3, 8);
    g_cCommPcbTable.AddCommPcb("DENSE", 12, 8, 8);
}

inline std::unique_ptr<PcbDesignInfo> freshDesign(const char *name, const char *kind)
{
    auto d = std::make_unique<PcbDesignInfo>();
    PcbDesign_InitFresh(d.get());
    std::strncpy(d->name, name, sizeof d->name - 1);
    std::strncpy(d->commonpcb, kind, sizeof d->commonpcb - 1);
    d->pcbflag = 0;
    d->pcblenmin = 50;
    return d;
}

// Design A: first variant, no vertical sides, F = 0, "WIDE"; each horizontal side has
// U = 176 - 2 x 10 = 156: one full PCB and a last one of 60 mm with M = trunc((60 - 6) / 12) = 4
// emitters and O = 4 / 4 + 1 = 2 receivers.
inline std::unique_ptr<PcbDesignInfo> designA()
{
    auto d = freshDesign("A", "WIDE");
    d->maxx = 176;
    d->maxy = 100;
    d->offsetx = 10;
    d->pcbflag = 1;
    return d;
}

// Design B: first variant, four sides, F = 1, "NARROW"; horizontal U = 95 (one full PCB and a
// last one of 55: M = 6, O = 2), vertical U = 55 (55 < 50 + 40... the remainder 15 is below
// pcblenmin, 470 >= 15 + 40, so no full PCB and a last one of 55).
inline std::unique_ptr<PcbDesignInfo> designB()
{
    auto d = freshDesign("B", "NARROW");
    d->maxx = 105;
    d->maxy = 65;
    d->offsetx = 5;
    d->offsety = 5;
    d->pcbmode = 1;
    return d;
}

// Design C: second variant, no vertical sides, F = 1, "WIDE", jumps 2 and 1; U = 166: one
// full PCB and a last one of 70 (M = trunc(75 / 12) = 6, O = 4 / 4 + 1 = 2).
inline std::unique_ptr<PcbDesignInfo> designC()
{
    auto d = freshDesign("C", "WIDE");
    d->maxx = 186;
    d->maxy = 100;
    d->offsetx = 10;
    d->offsety = 10;
    d->pcbflag = 1;
    d->scandir = 1;
    d->pcbmode = 1;
    d->leftjump = 2;
    d->rightjump = 1;
    return d;
}

// Stores a design under its name and selects it: the computed copy, or nullptr.
inline std::unique_ptr<PcbDesignInfo> selectDesign(const PcbDesignInfo &d)
{
    g_cPcbDesign.AddPcbDesign(d.name, d);
    auto out = std::make_unique<PcbDesignInfo>();
    if (g_cPcbDesign.GetParam(d.name, out.get()) != 1)
        return nullptr;
    return out;
}

} // namespace slate::test
