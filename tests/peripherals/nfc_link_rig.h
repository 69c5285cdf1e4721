#pragma once
// The NFC module link running against a simulated module on a pseudo-terminal, in virtual time:
// the module answers every host frame, a board sits in the pool so the link's thread keeps
// running, and serve() lets the thread take a request raised on the GUI side.

#include "core/pool/pool.h"
#include "core/vos_thread.h"
#include "boards/families/em_serial.h"
#include "peripherals/peripheral_services.h"
#include "tests/sim/nfc_module.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QByteArray>
#include <cstdio>
#include <functional>

namespace nfctest {

constexpr int kOtherBoard = 40;

// A host frame as the module receives it: 7E, length (size - 2) little-endian, 7A, item, data, CE.
inline QByteArray hostFrame(int item, const QByteArray &data)
{
    QByteArray f;
    const int length = int(data.size()) + 4;
    f.append(char(0x7E)).append(char(length & 0xFF)).append(char(length >> 8)).append(char(0x7A)).append(char(item));
    f.append(data).append(char(0xCE));
    return f;
}

struct LinkRig
{
    explicit LinkRig(slate::test::ReaderFixture &fixture, int kind = 1) : f(fixture), board(31)
    {
        board.runScript([this](const QByteArray &rx) { return module.answer(rx); });
        f.peerIdle = [this] { return board.scriptIdle(); };
        std::snprintf(g_szNfcComPath, sizeof g_szNfcComPath, "%s", board.comName().constData());
        devtype = kind;
        CONNECTINFO other{};
        other.comNo = kOtherBoard;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        VOS_CreateThread(&g_NFCThreadId, NFCCOM_ProcThread, nullptr);
        f.pump(5); // the thread opens the port and waits for the module's output
    }
    ~LinkRig()
    {
        g_cPool.RemoveFromPool(kOtherBoard);
        f.pumpUntil([] { return VOS_ThreadCount() == 0; }, 3000);
        board.stopScript();
    }
    // Lets the link serve a pending request; answers the state it ends in.
    int serve(const std::function<int()> &poll) { return f.pumpUntil([&] { return poll() != 1; }, 3000) ? poll() : 1; }

    slate::test::ReaderFixture &f;
    slate::test::PtyBoard board;
    slate::sim::NfcModule module;
};

} // namespace nfctest
