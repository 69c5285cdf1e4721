#pragma once
// The NFC module link's thread running on a simulated module on a pseudo-terminal, in virtual
// time, with a board in the pool so that the link stays up; and the host frames as the module
// receives them.

#include "core/pool/pool.h"
#include "core/vos_thread.h"
#include "boards/families/em_serial.h"
#include "peripherals/nfc_link.h"
#include "peripherals/peripheral_services.h"
#include "tests/sim/nfc_module.h"
#include "tests/support/pty_board.h"
#include "tests/support/reader_fixture.h"

#include <QByteArray>
#include <cstdio>
#include <functional>

namespace slate::test {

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

inline QByteArray padded(const QByteArray &text, int width)
{
    return text + QByteArray(width - int(text.size()), '\0');
}

// A module on a pty with the link's thread running on it, a board in the pool. The test's thread
// moves the fixture's clock; a call of the test's thread that itself waits on the clock (a dialog
// talking to a simulated box) runs under a helper that moves it meanwhile (whilePumping). The link
// is started as the EM handshake does it when the test gives the call (the composition root's),
// else on its own. It ends with the rig, before the fixture it runs on, whatever the test's end.
struct LinkRig
{
    using Start = std::function<void(const char *port)>;

    explicit LinkRig(ReaderFixture &fixture, int kind = 1, const Start &start = {}, int comNo = 31)
        : f(fixture), board(comNo)
    {
        board.runScript([this](const QByteArray &rx) { return module.answer(rx); });
        f.peerIdle = [this] { return board.scriptIdle(); };
        devtype = kind;
        CONNECTINFO other{};
        other.comNo = kOtherBoard;
        g_cPool.AddToPool(other, HOTKEYINFO{}, FREQINFO{});
        if (start) {
            start(board.comName().constData());
        } else {
            std::snprintf(g_szNfcComPath, sizeof g_szNfcComPath, "%s", board.comName().constData());
            VOS_CreateThread(&g_NFCThreadId, NFCCOM_ProcThread, nullptr);
        }
        f.pump(5); // the thread opens the port and waits for the module's output
    }
    ~LinkRig()
    {
        g_cPool.RemoveFromPool(kOtherBoard);
        f.runWhilePumping([] { return NFCCOM_StopLink(30000); });
        // The thread's table entry goes once its routine has returned.
        waitReal([] { return VOS_GetThreadStopFlag(g_NFCThreadId.load()) == -1; });
        board.stopScript();
    }
    // Runs a request on the GUI side and lets the link serve it.
    int serve(const std::function<int()> &poll) { return f.pumpUntil([&] { return poll() != 1; }, 3000) ? poll() : 1; }

    ReaderFixture &f;
    PtyBoard board;
    slate::sim::NfcModule module;
};

} // namespace slate::test
