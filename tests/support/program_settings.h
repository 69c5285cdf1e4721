#pragma once
// The user settings of a run of the real program: its defaults in the data folder with a chosen
// log level, discovery passes and LAN mode, TUIO off, and a calibration set (1 for EM boards, 0
// for IR boards) that spreads a board reporting 0..span on both axes linearly over the desktop:
// the targets sit 1/32 of the span inside the edges and in the middle. The program folder's
// lang.dat is copied beside them.

#include <QByteArray>
#include <QString>

namespace slate::test {

// Answers the settings file's name; empty when the defaults could not be written.
QByteArray writeProgramSettings(const QString &dataDir, const QString &programDir, int debugLevel, int scanType,
                                int enableLan, int calSet, int span);

} // namespace slate::test
