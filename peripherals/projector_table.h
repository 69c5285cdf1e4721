#pragma once
// The projector table: up to 32 projector models read from "projector.dat" in the configuration
// directory, one numbered INI group per model. The projector dialog fills it when it opens, the
// code editor after every save or delete; only the GUI thread reads and writes it.

#include "peripherals/projector_info.h"

class QString;

constexpr int MAX_PROJECTOR_NUM = 32;
constexpr int PROJECTOR_CMD_MAX = 31; // bytes of one command
constexpr int PROJECTOR_NAME_MAX = 63; // UTF-8 bytes of a model name

extern ProjectorInfo g_astProjectorInfo[MAX_PROJECTOR_NUM];
// Valid entries at the start of the table; set by the windows from the count the reader answers.
extern int g_nValidPjtNum;

// Reads "projector.dat" into the 32 records of table and the number of entries read into count.
// Answers 0 when all 32 groups were read, -1 otherwise (missing file, or the groups ended
// earlier). A missing file leaves count and the table unchanged. Does not touch g_nValidPjtNum.
int ReadProjectorDat(ProjectorInfo *table, int &count);

// The command bytes of a command string as stored ("7E:30:0D", items separated by ":" or ","):
// a one- or two-character item is a hexadecimal byte (0 when it is not one), an empty item is 0,
// a longer item is a quoted text whose inner characters give one byte each (0 beyond 255). At
// most 31 bytes are kept; the rest of cmd's bytes are zero. Answers the number of bytes the
// value gives before that cut.
int ParseProjectorCommand(const QString &value, ProjectorCmd &cmd);
