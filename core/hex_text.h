#pragma once
// Hex text of a byte buffer for log lines, shared by the board protocols and the companion
// application's server.

// "%02X " per byte for the first min(length, 65) bytes; null for a null buffer or length 0.
// The text lives in storage of the calling thread until its next call.
const char *COM_BytesToHex(const unsigned char *bytes, int length);
