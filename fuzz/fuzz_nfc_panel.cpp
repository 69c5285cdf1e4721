// The NFC module's output pieces and the control panel's answers: the input, in a buffer of its
// own exact size, is handed whole to the piece handler and to the panel's answer check. A card id
// handed on must be one the companion application may receive (never started here).

#include "peripherals/peripheral_services.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool linked = [] {
        peripheralLinks().nfcCardId = [](const QByteArray &id) {
            if (id.isEmpty() || id.size() > NFC_CARD_ID_MAX)
                std::abort();
            for (char c : id)
                if (uchar(c) <= 0x20 || uchar(c) >= 0x7F || c == '"' || c == '\'')
                    std::abort();
        };
        return true;
    }();
    (void)linked;
    const std::vector<unsigned char> piece(data, data + size);
    const unsigned char *p = piece.empty() ? nullptr : piece.data();
    NFCCOM_ProcessData(nullptr, p, int(piece.size()));
    PanelCOM_IsHandshakeAnswer(p, int(piece.size()));
    return 0;
}
