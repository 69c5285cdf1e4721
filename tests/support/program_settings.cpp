/*
 * Prepares a data folder with a default server configuration, then overrides selected settings and
 * nine calibration targets in it. The defaults are written first because the later changes edit
 * that same file, whose encoded path is returned. An empty result means the defaults could not be
 * written.
 */
#include "tests/support/program_settings.h"

#include "core/settings/cfgvars.h"
#include "core/settings/defaults.h"
#include "core/settings/ini.h"

#include <QDir>
#include <QFile>

namespace slate::test {

QByteArray writeProgramSettings(const QString &dataDir, const QString &programDir, int debugLevel, int scanType,
                                int enableLan, int calSet, int span)
{
    QDir().mkpath(dataDir);
    const QByteArray cfg = QFile::encodeName(dataDir + "/serverconfig.dat");
    Pub_InitDriverVersion();
    if (WriteDefaultServerConfig(cfg.constData()) != 0)
        return QByteArray();
    ChangeConfigInfo("COMMON/debuglevel", debugLevel, cfg.constData());
    ChangeConfigInfo("SCANSET/scantype", scanType, cfg.constData());
    ChangeConfigInfo("LAN/enableLan", enableLan, cfg.constData());
    ChangeConfigInfo("TUIO/enabletuio", 0, cfg.constData());
    // With span 3200, lo is 100, mid 1600 and hi 3100: the centre comes first, then the eight edge
    // points in order round from (lo, lo).
    const int lo = span / 32, mid = span / 2, hi = span - span / 32;
    const int targets[9][2] = {{mid, mid}, {lo, lo},  {mid, lo}, {hi, lo}, {hi, mid},
                               {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    const QByteArray set = "PointInfo" + QByteArray::number(calSet);
    for (int i = 0; i < 9; ++i) {
        ChangeConfigInfo(QByteArray(set + "/px" + QByteArray::number(i)).constData(), targets[i][0], cfg.constData());
        ChangeConfigInfo(QByteArray(set + "/py" + QByteArray::number(i)).constData(), targets[i][1], cfg.constData());
    }
    // QFile::copy does not overwrite, so an existing lang.dat stays.
    QFile::copy(programDir + "/Config/lang.dat", dataDir + "/lang.dat");
    return cfg;
}

} // namespace slate::test
