#pragma once
// A simulated serial IR board: answers the stop, version, detect and start commands (which reach
// it one byte at a time) and the rate commands as the board firmware does, and builds its touch,
// no-touch, keep-alive and key packets in the 16- or 8-byte form. Plug answer() into a PtyBoard
// script; behind the dongle, DongleBoard wraps its answers.

#include <QByteArray>

namespace slate::sim {

struct IrBoard
{
    int firmwareId = 0x4210; // 0x4210 sends 16-byte packets
    bool asciiVersion = true; // version answer FF 17 "4210" (else FF D7 hi lo ...)
    bool altAnswers = false;  // answer with D0, D5, D6 in place of 10, 15, 16
    int xCount = 300;
    int yCount = 200;
    int answerLength = 8; // 16 for a board behind the dongle
    // Commands of each kind left unanswered before the board answers.
    int ignoreStops = 0;
    int ignoreVersions = 0;
    int ignoreDetects = 0;
    int ignoreStarts = 0;
    // Counts of commands seen.
    int stops = 0, versions = 0, detects = 0, starts = 0, rates = 0;

    // The board's answers to the bytes received so far (empty when nothing is complete).
    QByteArray answer(const QByteArray &received);

    bool packet16() const;
    // A touch at (x, y) in board units (0..16383): both positions of an axis equal, weight 1 each.
    static QByteArray touch16(int x, int y, int type = 0x7F);
    // A touch at (x, y) in hundredths of a board unit: the two positions of an axis are
    // neighbours weighted so that the weighted mean lands on the value.
    static QByteArray touch16Fine(int x100, int y100);
    // Any 16-byte packet from bytes 1..13; the check byte is computed.
    static QByteArray packet16(const QByteArray &bytes1to13);
    static QByteArray noTouch16();
    static QByteArray keepAlive16();
    // Keys (byte 12) and tray (byte 13) of a 16-byte packet.
    static QByteArray keys16(int key, int tray);
    // An 8-byte touch of the plain type at cell (x, y), 0..511.
    static QByteArray touch8(int x, int y, int type = 0x00);
    static QByteArray noTouch8();
    static QByteArray keys8(int key, int tray);

private:
    QByteArray m_pending;
};

} // namespace slate::sim
