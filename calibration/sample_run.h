#pragma once
// The run of samples that the calibration pages average into one accepted point.
//
// A run starts at its first sample. A sample within the jump distance (sum of the x and y
// distances, strict) of the point accepted last is the pen still resting on the previous target:
// it is ignored. A page may ask for a number of settling samples to be dropped first. Then each
// sample must lie strictly inside the offset window around the run's running mean in x and in y
// to be counted; one outside breaks the run (count, sums and previous sample back to 0; the
// sample itself is not counted). The page decides when the run has enough samples.

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>

namespace slate::calibration {

class SampleRun
{
public:
    enum Result { Ignored, Settling, Counted, Broken };

    // settle: the page's settling counter (null for none), grown by one for every sample that
    // passes the jump test; samples are dropped while it stays below settleBound.
    Result feed(int x, int y, int offset, int jump, int *settle = nullptr, int settleBound = 0)
    {
        if (preX == 0) {
            preX = meanX = x;
            preY = meanY = y;
            sumX = sumY = 0;
            count = 0;
        }
        if (preX != 0 && preY != 0 && std::llabs(int64_t(x) - oldX) + std::llabs(int64_t(y) - oldY) < jump) {
            preX = x;
            preY = y;
            return Ignored;
        }
        if (settle && ++*settle < settleBound)
            return Settling;
        if (std::llabs(int64_t(x) - meanX) < offset && std::llabs(int64_t(y) - meanY) < offset) {
            sumX += x;
            sumY += y;
            ++count;
            meanX = int(sumX / count);
            meanY = int(sumY / count);
            preX = x;
            preY = y;
            return Counted;
        }
        reset();
        return Broken;
    }

    // Ends the run (pen up, a broken run, an accepted point); the jump reference stays.
    void reset()
    {
        count = 0;
        preX = preY = 0;
        sumX = sumY = 0;
    }

    // The accepted point becomes the jump reference.
    void accept(int x, int y)
    {
        reset();
        oldX = x;
        oldY = y;
    }

    int preX = 0, preY = 0;
    int meanX = 0, meanY = 0;
    int64_t sumX = 0, sumY = 0;
    int count = 0;
    int oldX = 0xFFFF, oldY = 0xFFFF; // no point accepted yet
};

// The standard pseudo-random generator of the pages' shown coordinates: state = state x 214013 +
// 2531011 modulo 2^32, each output bits 16 to 30 of the new state.
struct PageRandom
{
    uint32_t state;
    constexpr int next()
    {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

// Repaints counted in one end state of a page (quit, board lost, done): answers true once the
// count exceeds the limit.
struct EndStateCounter
{
    int paints = 0;
    bool step(int limit) { return ++paints > limit; }
};

// The closing steps of a full-screen page in an end state: the arrow cursor, the repaint timer
// off, and the close, deferred to the event loop because the paint handler asks for it. Answers
// false when the page is already closing.
inline bool closeFullScreenPage(QWidget *page, QTimer *repaintTimer, bool &closing)
{
    if (closing)
        return false;
    closing = true;
    page->setCursor(Qt::ArrowCursor);
    if (repaintTimer)
        repaintTimer->stop();
    QMetaObject::invokeMethod(page, "close", Qt::QueuedConnection);
    return true;
}

} // namespace slate::calibration
