#pragma once
// The general configuration file of a board model (".dat", INI form, UTF-8): the model's board
// information under one numbered group. A value may carry a comment from its first "/" on.

#include "core/pool/boardinfo_records.h"

namespace slate::settings {
class IniValues;
}

// The readers take the file only when it is a regular file within BURN_FILE_MAX_BYTES
// (burning/burn_file.h); any other counts as a missing file.

// The value of group/key as a decimal integer: 0 when the text is not a number, -1 for a missing
// key, a missing path or a missing file (logged).
int GetBoardInfoCfgValue(int group, const char *key, const char *path);
// The value as 8-bit text in a buffer of 100 bytes that the next call of the thread overwrites
// (longer texts are cut); "-1" for a missing key; null for a missing path or file (logged).
const char *GetBoardInfoCfgString(int group, const char *key, const char *path);
// The value as a hexadecimal number: its low byte into out (0 when it does not parse). 0, -3 when
// the text is not a hexadecimal number, -1 for a missing path or file (logged).
int GetBoardInfoCfgCharHex(int group, const char *key, unsigned char *out, const char *path);
// Logs "<group>/<key> not found in <path>".
void CfgBoardInfoError(int group, const char *key, const char *path);
// Fills info from the file (the caller passes a cleared record): 0, -1 for a missing argument or
// an unreadable text key, -2 for a missing required key (logged). With extended set the keys of
// newer boards (maximum points to extra bytes) are read too. Texts and the extra bytes are kept
// within their fields; an extra count above 32 is stored as 32, logged, and answered with -3 once
// the record is filled.
int GetBoardCommonInfo(int group, BOARDINFO *info, const char *path, bool extended);
// The same from a file already read (path names it in the log lines).
int GetBoardCommonInfo(const slate::settings::IniValues &file, int group, BOARDINFO *info, const char *path,
                       bool extended);
