#pragma once
// Writing the settings variables back into the user's "serverconfig.dat".

#include "core/settings/ini.h"

// Writes the 21 saved groups. 0 on success, -1 when the file does not exist, -2 when it could not
// be written (logged at level 3).
int SaveConfigToFile();
// Writes the 8 automatic calibration sets ("Auto1".."Auto8"); results as SaveConfigToFile.
int SaveAutoCalInfo();

// Group writers of SaveConfigToFile, each on an open file.
void SaveCommonField(slate::settings::IniFile &f);
void SavePathField(slate::settings::IniFile &f);
void SaveHotkeySetField(slate::settings::IniFile &f);
void SaveScanSetField(slate::settings::IniFile &f);
void SaveLanguageField(slate::settings::IniFile &f);
void SaveIRParamField(slate::settings::IniFile &f);
void SavePSParamField(slate::settings::IniFile &f);
void SaveEMParamField(slate::settings::IniFile &f);
void SaveEMIRParamField(slate::settings::IniFile &f);
void SaveCapParamField(slate::settings::IniFile &f);
void SaveAPField(slate::settings::IniFile &f);
void SaveLanField(slate::settings::IniFile &f);
void SaveMTField(slate::settings::IniFile &f);
void SaveTuioField(slate::settings::IniFile &f);
void SaveLedField(slate::settings::IniFile &f);
void SaveLightTestField(slate::settings::IniFile &f);
void SaveNoDriverCalibrateField(slate::settings::IniFile &f);
void SaveProjectorField(slate::settings::IniFile &f);
void SaveCalibrateParmField(slate::settings::IniFile &f);
void SaveUpdateField(slate::settings::IniFile &f);
void SaveSmartPenField(slate::settings::IniFile &f);
