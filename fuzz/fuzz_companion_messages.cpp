// A copy-data message of the companion application as it arrives over the local message bus: the
// bus frame is decoded, and a complete copy-data message goes to the companion's handler, which
// reads its text (8-bit, or UTF-16 cut at a zero character) and builds the reply. Other messages
// carry only numbers and are left to the command tests.

#include "input/companion/companion.h"
#include "platform/linux/msgbus_local.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 128 * 1024)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    slate::bus::BusRequestHeader h;
    if (size < sizeof h)
        return 0;
    std::memcpy(&h, bytes, sizeof h);
    slate::bus::Message m;
    int frameLen = 0;
    if (slate::bus::decodeBusRequest(bytes, qint64(size), h.target, &m, &frameLen) != slate::bus::BusFrame::Complete)
        return 0;
    if (!m.hasCopyData)
        return 0;
    // The two text forms the application sends, whatever number the frame names.
    for (const uint64_t form : {m.dwData, COPYDATA_TEXT8, COPYDATA_TEXT16}) {
        m.dwData = form;
        slate::bus::LRESULT reply = 0;
        slate::companion::handleWindowMessage(m, &reply);
    }
    return 0;
}
