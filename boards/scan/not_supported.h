#pragma once
// Boards the driver finds but whose connection is not built yet. Discovery asks here before it
// connects a board; a board named here is reported once and left alone on later passes instead
// of being opened, handshaken and dropped again at every pass. An entry stops applying as soon as
// its family registers the missing connection or reader (scan_registry.h).

struct CONNECTINFO;

// What a handshaken HID board is when its connection is not built yet (the connection of its
// touch protocol, or the reader its board type and data mode select), or nullptr when it can be
// connected. readerKind: the reader the connection would start.
const char *HID_NotSupportedYet(const CONNECTINFO &info, int readerKind);

// What the OEM pass would look for when its connection is not built yet, or nullptr.
const char *OEM_NotSupportedYet();
