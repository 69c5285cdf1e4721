#pragma once
// The start-up load of "serverconfig.dat" with its version rule, the early reads before it, the
// reload of the program's defaults and the settings dump.

#include "core/settings/ini.h"

class XmlFiles;

// Loads the user's settings. 0, or -1 when the program's default settings are not of this driver
// version (after the fatal box). A user file of another version is first replaced by the
// program's default Config folder.
int ReadCfgValue();
// Loads the program's default file into the variables: 0, or -1 when it is missing.
int ReadDefaultCfgValue();
// Early reads: driver version into "ClientUpdate.xml", language number, log level.
void GuiInit();
void SetDriverVerisonInClientXml();
// Writes every setting (never a password) to the log.
void PutConfigInfoToLog();
// Runs every group reader in the start-up order on an open file.
void ReadCfgGroups(slate::settings::IniFile &f);

extern XmlFiles *g_updateConfigXml;
