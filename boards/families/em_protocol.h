#pragma once
// The EM frame protocol: frames 7E L id dir cmd data.. CE, the host commands, the handshake answers
// and the tables that follow from an EM board's model (pen-frequency windows, express-key layout,
// serial number). The frame processor that turns board frames into pen samples is in em_press.h.

#include "core/pool/pool_records.h"

#include <atomic>
#include <cstdint>

// ---- Frame bytes --------------------------------------------------------------------------------
constexpr unsigned char EM_FRAME_START = 0x7E;
constexpr unsigned char EM_FRAME_START_HID = 0x80; // frames of EM HID boards (comNo 601..799)
constexpr unsigned char EM_FRAME_START_ANY = 0xFE; // accepted from any board
constexpr unsigned char EM_FRAME_END = 0xCE;
constexpr unsigned char EM_DIR_TO_BOARD = 0x7A;
constexpr unsigned char EM_DIR_FROM_BOARD = 0xFA;

// Commands.
constexpr unsigned char EM_CMD_HWINFO = 0xFF;
constexpr unsigned char EM_CMD_NEW_HANDSHAKE = 0x10;
constexpr unsigned char EM_CMD_OLD_HANDSHAKE = 0x51; // also the brush-lift acknowledgement
constexpr unsigned char EM_CMD_HEARTBEAT = 0x52;
constexpr unsigned char EM_CMD_PS_THRESHOLD = 0x53;
constexpr unsigned char EM_CMD_BUTTON = 0x15;
constexpr unsigned char EM_CMD_POSITION = 0x13;
constexpr unsigned char EM_CMD_TWO_PENS = 0x41;

constexpr int EM_FIRMWARE_QUERY_LEN = 9;
constexpr int EM_FIRMWARE_ANSWER_LEN = 11;
constexpr int EM_NEW_HANDSHAKE_LEN = 12;
constexpr int EM_NEW_HANDSHAKE_ANSWER_LEN = 13;
constexpr int EM_OLD_HANDSHAKE_LEN = 11;
constexpr int EM_OLD_HANDSHAKE_ANSWER_LEN = 11;
constexpr int EM_PS_THRESHOLD_LEN = 14;
constexpr int EM_REPLY_HB_LEN = 6;
constexpr int EM_PS_THRESHOLD_MIN = 300;
constexpr int EM_PS_THRESHOLD_MAX = 3000;

// ---- Values shared with the board firmware ------------------------------------------------------
// The tag bytes a host sends (XORed with the key of the handshake) to prove itself to the board.
constexpr unsigned char EM_NEW_HANDSHAKE_TAG[5] = {0x5A, 0xC3, 0x17, 0x8E, 0x64};
constexpr unsigned char EM_OLD_HANDSHAKE_TAG[4] = {0x3C, 0xA5, 0x69, 0xD2};
// Model names of the old handshake answer, one per hardware kind 0..7.
constexpr int EM_MODEL_KINDS = 8;
constexpr const char *EM_MODEL_NAMES[EM_MODEL_KINDS] = {"EMB60", "EMB70", "EMB80", "EMB62",
                                                        "EMB65", "EMD60", "EMD65", "EMD80"};
// Serial-number prefixes: by board type (1 EM, 2 AR), and by model (subType / 256; index 0 for a
// subType below 256).
constexpr const char *EM_SN_BOARD_PREFIX[2] = {"VKEM", "VKAR"};
constexpr const char *EM_SN_MODEL_PREFIX[4] = {"EMS000", "EMS100", "EMS200", "EMS300"};

// Device kinds of the new handshake answer that are not EM boards.
constexpr unsigned char EM_DEVKIND_NFC = 0x30;           // NFC module
constexpr unsigned char EM_DEVKIND_NFC_PROJECTOR = 0x31; // NFC-and-projector control board

// What an all-in-one installation found on a serial port: 0 none, 1 NFC module, 2 NFC-and-projector
// control board. Set by the EM handshake, cleared by the NFC service when it ends.
extern std::atomic<int> devtype;

// ---- Host commands ------------------------------------------------------------------------------
// Each writes the command into out (room for its length) and answers the length.
int EMCOM_BuildFirmwareQuery(bool major, unsigned char *out);
int EMCOM_BuildNewHandshake(unsigned char key, unsigned char *out);
int EMCOM_BuildOldHandshake(unsigned char key, unsigned char *out);
// 0 for a threshold outside 300..3000 (nothing written).
int EMCOM_BuildPSThreshold(int threshold, unsigned char *out);
int EMCOM_BuildReplyHB(int id, unsigned char *out);

// ---- Answers ------------------------------------------------------------------------------------
// Checks a firmware-query answer; on success stores the major answer's byte 8 in firmwareType[1],
// or the minor answer's bytes 7 and 8 in firmwareVersion[2] and [3]. 0 or 1.
int EMCOM_ParseFirmwareAnswer(bool major, const unsigned char *ans, int len, CONNECTINFO *info);

enum EMNewAnswer {
    EM_ANSWER_BOARD = 0,         // an EM board; the record holds its type, firmware and subType
    EM_ANSWER_FAILED = 1,        // no valid answer
    EM_ANSWER_NFC = 2,           // an NFC module
    EM_ANSWER_NFC_PROJECTOR = 3, // an NFC-and-projector control board
};
// Decodes the answer to the new handshake: checks direction, command and checksum, removes the key.
EMNewAnswer EMCOM_ParseNewHandshakeAnswer(const unsigned char *ans, int len, unsigned char key, CONNECTINFO *info);
// Decodes the answer to the old handshake into the five-character model name (name holds 6 bytes)
// and the subType by the old rules. 0 (also for an unknown name) or 1 for a malformed answer.
int EMCOM_ParseOldHandshakeAnswer(const unsigned char *ans, int len, unsigned char key, CONNECTINFO *info, char *name);

// ---- Model tables -------------------------------------------------------------------------------
// subType of a hardware kind (new handshake) from "COMMON/manufacture" and the board type.
void EMCOM_SubTypeFromKind(CONNECTINFO *info, int kind);
// subType of a model name (old handshake); 0 for a name not listed.
int EMCOM_SubTypeFromModelName(const char *name);
// Pen-frequency windows by firmware major; sets info->nFreqBase. 1, or 0 for a null argument.
int EMCOM_SetFREQInfo(CONNECTINFO *info, FREQINFO *freq);
// Express-key layout by subType.
void EMCOM_SetHotkeyInfo(const CONNECTINFO *info, HOTKEYINFO *hot);
// Serial number of board types 1 and 2.
void EMCOM_SetSnInfo(CONNECTINFO *info);

// Direction of a vector in whole degrees.
int IR_GetAngle(float dx, float dy);
