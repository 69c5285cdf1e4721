// The general-configuration checksum.

#include "burning/burn_records.h"

#include <QtTest>
#include <cstring>

class TstBurnRecords : public QObject
{
    Q_OBJECT
private slots:
    void checksumOfMarkerOnlyRecord()
    {
        // A record holding only the layout marker and its length: the two marker bytes add up.
        COMMBOARDINFO info{};
        info.MagicNum = 0xABCD;
        info.SumLen = COMMBOARDINFO_SUMLEN;
        QCOMPARE(Pub_CheckSumOfCommBoardInfo(info), 0xCDu + 0xABu);
    }

    void checksumCoversFirst780BytesOnly()
    {
        unsigned char bytes[COMMBOARDINFO_SIZE];
        std::memset(bytes, 0xFF, sizeof bytes);
        COMMBOARDINFO info;
        std::memcpy(&info, bytes, sizeof info);
        // Every covered byte counts as 255 (unsigned), the length word and checksum not at all.
        QCOMPARE(Pub_CheckSumOfCommBoardInfo(info), 780u * 255u);
    }
};

QTEST_APPLESS_MAIN(TstBurnRecords)
#include "tst_burn_records.moc"
