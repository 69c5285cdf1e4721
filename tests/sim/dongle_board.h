#pragma once
// A simulated wireless dongle: answers the probes of the new or old radio module, lists its
// nodes, binds and unbinds them, ends the signal measurement, sends the numbered frames of the
// packet-loss test, and passes the frames of the node's board (an IR board's wrapped commands,
// an EM board's frames) to a simulated board behind it. Plug answer() into a PtyBoard script.

#include "tests/sim/em_board.h"
#include "tests/sim/ir_board.h"

#include <QByteArray>
#include <QList>
#include <QSet>

namespace slate::sim {

struct DongleNode
{
    int innerId = 1; // 0: seen but not bound (new module)
    QByteArray ieee; // 8 bytes
    int status = 0x21;
    QByteArray description; // up to 16 bytes
    QByteArray holder;      // old module: the dongle that holds the node (empty: this one)
    bool bound = true;      // old module
};

struct DongleBoard
{
    bool newModule = true;
    QByteArray id = QByteArray::fromHex("1122334455667788");
    QList<DongleNode> nodes;
    // The board behind the node with this inner id (the wrapped traffic's id byte).
    IrBoard *ir = nullptr;
    EmBoard *em = nullptr;
    // Packet-loss frames: sequence numbers left out and sent twice.
    QSet<int> lose;
    QSet<int> twice;
    bool probeByte3Wrong = false; // a new-module probe answer whose byte 3 is not 0x02
    int refuseBinds = 0;          // binds answered with a refusal (byte 12 0) before they are confirmed
    // What the dongle was asked.
    QList<QByteArray> binds, unbinds;
    int signalStops = 0;

    QByteArray answer(const QByteArray &received);
    // A node frame of the module's generation.
    QByteArray nodeFrame(const DongleNode &n) const;
    // A signal report with the count byte and 16 raw levels.
    static QByteArray signalReport(int countByte, const QByteArray &levels);
    // The frame of a board packet passed on from node id.
    static QByteArray wrap(int id, const QByteArray &packet);

private:
    QByteArray frameAnswer(const QByteArray &frame);
    QByteArray m_pending;
};

} // namespace slate::sim
