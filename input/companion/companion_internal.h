#pragma once
// Shared between the files of the companion application module.

#include "input/companion/companion.h"

namespace slate::companion {

// Screen pixel of a calibrated position on the slot's active screen.
void screenOf(int seq, int a, int b, int *x, int *y);
// Starts a program with its arguments through the process starter.
bool startProgram(const QString &program, const QStringList &args);
// The program and its arguments as one line for the log.
QString commandForLogText(const QString &program, const QStringList &args);
// Runs the application with a constant verb ("document next" becomes the arguments "document",
// "next"); nothing when no application path is set.
void runAppVerb(const char *verb);
// The verb of a key of solutions 13, 14 and 18; null when the key has none.
const char *applicationVerb(int solution, int key);

MERVOPENSTATE mervoRecord();
void setMervoRecord(const MERVOPENSTATE &r);
bool mervoRecordPresent();

void resetWindowState();
void resetMervoState();
void resetServerState();
// Forgets the process of the application's last start.
void resetAppProcess();

} // namespace slate::companion
