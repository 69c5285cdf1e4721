#pragma once
// The tube configuration of a multi-IR frame read from the board's flash: the tube summary
// (area 0x60), the emitter geometry (area 0x61) and the receiver geometry streamed as many
// replies to one request (area 0x62). The values go to the recognition engine of the board's
// pool slot through the input pipeline's entry (input/entry.h).

#include "input/entry.h"

class HIDDevice;

// Replies of the receiver stream and the total time it may take before the read counts as failed.
constexpr int HID_TUBE_RCV_MAX_REPLIES = 80;
constexpr int HID_TUBE_RCV_TIME_LIMIT_MS = 5000;

// The whole configuration of the board comNo into its slot's engine: 0 done (the board's pcb
// type in *pcbType, 1 when it has no vertical receivers), 1 a read failed or the configuration
// does not fit the engine's tables, -1 no device or no slot.
int HID_GetFlashIRTubConfigInfo(HIDDevice *dev, int comNo, int *pcbType);
// Area 0x61 into the summary's eight floats: 0, or 1 when it cannot be read.
int HID_GetFlashIRTubSnderConfigInfo(HIDDevice *dev, IRTUBSUMMARY *summary);
// The receiver stream of area 0x62 into records indexed by receiver id (MULTIIR_MAX_RCV of them,
// the receiver total from the slot's engine): 0 when every receiver arrived; 1 when the request
// cannot be written, the stream breaks the limits or a record is out of range; -1 for a null
// device or a negative slot.
int HID_GetFlashIRTubRcverConfigInfo(HIDDevice *dev, int slot, IRTUBRCVREC *records);

// Parsers of the flash areas (d0 is the first data byte of the block read).
struct IRTUBFLASHHEAD
{
    int tbsndnum, rlsndnum, tbrcvnum, rlrcvnum;
    int pcbType, startPos, scanDir;
};
void HID_ParseIRTubSummary(const unsigned char *d, IRTUBFLASHHEAD *head);
void HID_ParseIRTubSnder(const unsigned char *d, IRTUBSUMMARY *summary);
// One reply of the receiver stream (64 bytes). Returns the number of records stored, or -1 when
// the reply is not a receiver reply or a record lies outside 0..total-1 or names emitters
// outside 0..sndTotal-1 (or more than the engine takes for one receiver). *lastId gets the
// reply's last receiver id.
int HID_ParseIRTubRcverReply(const unsigned char *reply, int len, int total, int sndTotal, IRTUBRCVREC *records,
                             int *lastId);
