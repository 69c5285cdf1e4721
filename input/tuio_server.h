#pragma once
// TUIO output: while TUIO is on, the touch decoders of multi-IR and standard-module IR boards
// hand each report's touches to the one global QTuioServer, which sends them as TUIO cursors to
// the configured host and UDP port. No sender exists while TUIO is off.

#include "core/pool/pool_records.h" // TUIOCURSORINFO, the record the touch decoders fill
#include "input/tuio_sender.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QTuioServer
{
public:
    ~QTuioServer();

    // Creates the sender for host and port unless one exists. False when it cannot be created.
    bool Start(const QString &host, int port);
    // Deletes the sender (which sends its closing bundles) and forgets the touches.
    void Stop();
    bool IsStarted();

    // Sends one frame: records in order, touches missing since the previous frame are removed.
    // Reader threads call this; Start and Stop may run meanwhile on another thread.
    void UpdateCursors(const TUIOCURSORINFO *records, int count);
    // Moves one touch when it moved by more than a squared distance of 1e-5.
    void UpdateCursor(int id, float x, float y);

private:
    struct Touch
    {
        float x, y;
        int32_t session;
    };
    void updateCursorLocked(int id, float x, float y);

    std::mutex m_lock; // guards the sender and the touch tables
    std::unique_ptr<slate::tuio::TuioSender> m_sender;
    std::map<int, Touch> m_touches; // the touches of the previous frame by id
    std::vector<int> m_frameIds;    // ids of the frame being sent (kept to reuse its room)
};

// The one TUIO server of the process.
extern QTuioServer g_TuioServer;

// Starts sending to host:port. -1 when the host is missing, the port is 0 or less, or the sender
// cannot be created (unresolvable or refused destination); else 0.
int StartTuioServer(const char *host, int port);
// Stops sending; returns 0.
int StopTuioServer();
