#pragma once
// One projector model: its serial settings and command bytes as the NFC module stores them, and
// the texts the projector editor shows. Copied by value.

#include <QString>
#include <QStringList>
#include <cstdint>

struct ProjectorCmd
{
    uint8_t nLen;     // valid bytes in aData, 0 to 31
    uint8_t aData[31]; // the command bytes as the projector receives them
};
static_assert(sizeof(ProjectorCmd) == 32, "ProjectorCmd is 32 bytes");

class ProjectorInfo
{
public:
    ProjectorInfo();
    ~ProjectorInfo();

    char szName[64];
    // Byte 0 the CheckBit value, 1 the LenBit value, 2 the StopBit value, 3 to 5 the baud rate
    // as a 24-bit number, low byte first (nLen 6).
    ProjectorCmd stSerialParam;
    ProjectorCmd stPowerOff;
    ProjectorCmd stPowerOn;
    ProjectorCmd stRGBInput;
    ProjectorCmd stHDMInput;
    ProjectorCmd stStandbyNormal;
    ProjectorCmd stStandbySaving;
    ProjectorCmd stECONormal;
    ProjectorCmd stECOECO;

    QStringList supportList;
    QString strSupportList, strCheckBit, strBaudrate, strLenBit, strStopBit;
    QString strPowerOn, strPowerOff, strRGBInput, strHDMInput, strStandbyNormal, strStandbySaving, strECONormal,
        strECOECO;
};
