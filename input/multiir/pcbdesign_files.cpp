/*
 * Loads the common-PCB table and the design table from two numbered data files. Each reader is a
 * pair of overloads: the one without arguments locates the file and gives up with a log line if it
 * is absent, the other walks the numbered records and adds each named one to a global store.
 * Values go in almost as read, with a few defaults filled in. Judging them is left to
 * ComputeCurCommPcb() and CPCBDesign::calculate(), which looks up a design's commonpcb in the
 * first table by name.
 */
#include "input/multiir/pcbdesign.h"

#include "core/pool/boarddata.h"
#include "core/log.h"
#include "core/settings/ini.h"

#include <cstring>
#include <memory>

// Readers of the two design files: numbered INI records, each handed to the store.

namespace {
// Lets an absent integer be told from a written 0. stored() turns it into 0, while fields taken
// straight from num() keep it.
constexpr int kMissing = -100; // a key the file does not have
} // namespace

using namespace slate::boarddata;

void ReadCommPcbDat()
{
    const char *fn = "ReadCommPcbDat";
    const QByteArray path = dataPath("commpcb.dat");
    if (!fileExists(path)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "file:%s not exists!!!", path.constData());
        return;
    }
    // The temporary config object lives until the called overload returns, which is as long as its
    // const reference is used.
    ReadCommPcbDat(slate::settings::NoteCfgFile(path.constData()));
}

void ReadCommPcbDat(const slate::settings::NoteCfgFile &file)
{
    const char *fn = "ReadCommPcbDat";
    Pub_LogMessage(LOG_GUI, fn, 6, "  COMMON PCB Info:");
    // Gaps in the numbering are allowed: a record without a name is skipped and the loop goes on,
    // so records 1, 2 and 7 give three entries. Numbers above 50 are not looked up.
    for (int n = 1; n <= 50; ++n) {
        const QString name = file.string(key("%d/name", n).constData());
        if (name.isEmpty())
            continue;
        const double interval = file.doubleValue(key("%d/interval", n).constData());
        // Both counts are passed on unchecked. ComputeCurCommPcb() later refuses values of zero or
        // less and an sndnum that is no multiple of rcvnum: 16 and 2 pass, 16 and 3 do not.
        const int rcvnum = file.value(key("%d/rcvnum", n).constData());
        const int sndnum = file.value(key("%d/sndnum", n).constData());
        Pub_LogMessage(LOG_GUI, fn, 6, "      Num%d, CommPcbName:%s, Interval:%f, RcvNum:%d, SndNum:%d", n,
                       name.toUtf8().constData(), interval, rcvnum, sndnum);
        g_cCommPcbTable.AddCommPcb(name.toUtf8().constData(), interval, rcvnum, sndnum);
    }
}

void ReadPcbDesignDat()
{
    const char *fn = "ReadPcbDesignDat";
    const QByteArray path = dataPath("pcbdesign.dat");
    if (!fileExists(path)) {
        Pub_LogMessage(LOG_GUI, fn, 3, "file:%s not exists!!!", path.constData());
        return;
    }
    ReadPcbDesignDat(slate::settings::NoteCfgFile(path.constData()));
}

void ReadPcbDesignDat(const slate::settings::NoteCfgFile &file)
{
    const char *fn = "ReadPcbDesignDat";
    Pub_LogMessage(LOG_GUI, fn, 7, "  PcbDesign Info:");
    // A design is large (its geometry tables): one record on the heap, cleared for each design.
    const auto record = std::make_unique<PcbDesignInfo>();
    for (int n = 1; n <= 100; ++n) {
        const QString name = file.string(key("%d/name", n).constData());
        if (name.isEmpty())
            continue;
        // The record is reused on each turn, so without this, fields that are not assigned below
        // would carry over from the previous design.
        std::memset(record.get(), 0, sizeof *record);
        PcbDesignInfo &d = *record;
        auto dbl = [&](const char *fmt) { return file.doubleValue(key(fmt, n).constData()); };
        auto txt = [&](const char *fmt) { return file.string(key(fmt, n).constData()); };
        auto num = [&](const char *fmt) { return file.value(key(fmt, n).constData()); };
        // For fields where an absent key must act like 0. The jumps, for instance, are added to
        // receiver numbers in calculate(), where -100 would shift every window.
        auto stored = [&](const char *fmt) {
            const int v = num(fmt);
            return v == kMissing ? 0 : v;
        };
        copyText(d.name, sizeof d.name, name);
        d.maxx = dbl("%d/maxx");
        d.maxy = dbl("%d/maxy");
        d.offsetx = dbl("%d/offsetx");
        d.offsety = dbl("%d/offsety");
        d.failedlen = dbl("%d/failedlen");
        copyText(d.commonpcb, sizeof d.commonpcb, txt("%d/commonpcb"));
        copyText(d.finishdt, sizeof d.finishdt, txt("%d/finishdt"));
        copyText(d.remarks, sizeof d.remarks, txt("%d/remarks"));
        // These three keep -100 when absent. For pcbflag and scandir that makes calculate() refuse
        // the design; pcbcombine is only compared with 1, so there it means off.
        d.pcbflag = num("%d/pcbflag");
        d.scandir = num("%d/scandir");
        d.pcbcombine = num("%d/pcbcombine");
        for (int i = 0; i < 4; ++i) {
            // v = side + 4 x direction; a missing, empty or negative value keeps side i.
            const int snd = file.value(key("%d/sndseq%d", n, i).constData());
            const int rcv = file.value(key("%d/rcvseq%d", n, i).constData());
            // A stored 6 gives side 2 and direction 1, a stored 3 gives side 3 and direction 0.
            // Remap() treats any nonzero direction as reversed.
            d.sndScanSide[i] = snd >= 0 ? snd % 4 : i;
            d.sndScandir[i] = snd >= 0 ? snd / 4 : 0;
            d.rcvScanSide[i] = rcv >= 0 ? rcv % 4 : i;
            d.rcvScandir[i] = rcv >= 0 ? rcv / 4 : 0;
        }
        d.pcbmode = stored("%d/pcbmode");
        d.algmethod = stored("%d/algmethod");
        d.startpos = stored("%d/startpos");
        d.minsignal = stored("%d/minsignal");
        d.maxsignal = stored("%d/maxsignal");
        d.leftjump = stored("%d/leftjump");
        d.rightjump = stored("%d/rightjump");
        d.hardwaretype = stored("%d/hardwaretype");
        d.specialsndrate = stored("%d/specialsndrate");
        d.configdatatype = stored("%d/configdatatype");
        d.badTubeBaseValue = stored("%d/badTubeBaseValue");
        d.minTubeValue = stored("%d/minTubeValue");
        d.lightTurnOnTime = stored("%d/lightTurnOnTime");
        d.lightTurnOffTime = stored("%d/lightTurnOffTime");
        d.workMode = stored("%d/workMode");
        d.pcblenlimit = dbl("%d/pcblenlimit");
        // A written 0 cannot be told from an unset value, so both end up as 470, and pcblenmin
        // below as 190. The two steer how calculate() divides the rest of a side.
        if (d.pcblenlimit == 0.0)
            d.pcblenlimit = 470.0;
        d.pcblenmin = dbl("%d/pcblenmin");
        if (d.pcblenmin == 0.0)
            d.pcblenmin = 190.0;
        d.extendsize = dbl("%d/extendsize");

        // One test up front spares the long run of log calls for each design when level 7 is off.
        if (Pub_LogWanted(LOG_GUI, 7)) {
#define L7(...) Pub_LogMessage(LOG_GUI, fn, 7, __VA_ARGS__)
            L7("     Num%d", n);
            L7("         PcbDesignName:%s", d.name);
            L7("         maxx:%f", d.maxx);
            L7("         maxy:%f", d.maxy);
            L7("         offsetx:%f", d.offsetx);
            L7("         offsety:%f", d.offsety);
            L7("         failedlen:%f", d.failedlen);
            L7("         commonpcb:%s", d.commonpcb);
            L7("         pcbflag:%d", d.pcbflag);
            L7("         scandir:%d", d.scandir);
            L7("         pcbcombine:%d", d.pcbcombine);
            L7("         finishdt:%s", d.finishdt);
            for (int i = 0; i < 4; ++i) {
                L7("         sndScanSide[%d]:%d", i, d.sndScanSide[i]);
                L7("         sndScandir[%d]:%d", i, d.sndScandir[i]);
            }
            for (int i = 0; i < 4; ++i) {
                L7("         rcvScanSide[%d]:%d", i, d.rcvScanSide[i]);
                L7("         rcvScandir[%d]:%d", i, d.rcvScandir[i]);
            }
            L7("         pcbmode:%d", d.pcbmode);
            L7("         algmethod:%d", d.algmethod);
            L7("         startPos:%d", d.startpos);
            L7("         minsignal:%d", d.minsignal);
            L7("         maxsignal:%d", d.maxsignal);
            L7("         leftjump:%d", d.leftjump);
            L7("         rightjump:%d", d.rightjump);
            L7("         hardwaretype:%d", d.hardwaretype);
            L7("         pcblenlimit:%f", d.pcblenlimit);
            L7("         pcblenMin:%f", d.pcblenmin);
            L7("         specialsndrate:%d", d.specialsndrate);
            L7("         configdatatype:%d", d.configdatatype);
            L7("         extendSize:%f", d.extendsize);
            L7("         badTubeBaseValue:%d", d.badTubeBaseValue);
            L7("         minTubeValue:%d", d.minTubeValue);
            L7("         lightTurnOnTime:%d", d.lightTurnOnTime);
            L7("         lightTurnOffTime:%d", d.lightTurnOffTime);
            L7("         workMode:%d", d.workMode);
            L7("         remarks:%s", d.remarks);
#undef L7
        }
        g_cPcbDesign.AddPcbDesign(name.toUtf8().constData(), d);
    }
}

