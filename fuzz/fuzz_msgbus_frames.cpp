// A request frame as a peer of the local message bus sends it: header, then copy data. The first
// eight bytes of the input are taken as the addressed window when they are not the frame's own
// target, so that both the accepted and the refused paths are reached.

#include "platform/linux/msgbus_local.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 128 * 1024)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    slate::bus::BusRequestHeader h;
    slate::bus::WindowHandle target = 0;
    if (size >= sizeof h) {
        std::memcpy(&h, bytes, sizeof h);
        target = h.target;
    }
    slate::bus::Message m;
    int frameLen = 0;
    const auto state = slate::bus::decodeBusRequest(bytes, qint64(size), target, &m, &frameLen);
    if (state == slate::bus::BusFrame::Complete && (frameLen < int(sizeof h) || qint64(frameLen) > qint64(size)))
        __builtin_trap();
    slate::bus::decodeBusRequest(bytes, qint64(size), target + 1, &m, &frameLen);
    return 0;
}
