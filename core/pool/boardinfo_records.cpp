#include "core/pool/boardinfo_records.h"

#include "core/log.h"

#include <cstring>

BOARDINFO g_stBoardInfo{};
KEYINFO g_stKeyInfo{};

uint32_t Pub_CheckSumOfCommBoardInfo(COMMBOARDINFO info)
{
    unsigned char bytes[COMMBOARDINFO_SIZE];
    std::memcpy(bytes, &info, sizeof bytes);
    Pub_LogMessage(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  SumLen:%d", COMMBOARDINFO_SUMLEN);
    uint32_t sum = 0;
    for (int i = 0; i < COMMBOARDINFO_SUMLEN; ++i)
        sum += bytes[i];
    Pub_LogMessage(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  CheckSum:%u", info.CheckSum);
    return sum;
}
