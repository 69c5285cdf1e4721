#pragma once
// A pen stroke for end-to-end tests, as fractions of the board: from station to station in equal
// steps (a pen moves in small steps; a step beyond a tenth of the board is dropped as a jump),
// each station held for a few samples.

#include <QPointF>
#include <QVector>
#include <initializer_list>

namespace slate::test {

inline QVector<QPointF> strokePath(std::initializer_list<QPointF> stations, int steps, int hold)
{
    QVector<QPointF> path;
    const QPointF *prev = nullptr;
    for (const QPointF &s : stations) {
        if (prev)
            for (int i = 1; i < steps; ++i)
                path << *prev + (s - *prev) * (double(i) / steps);
        for (int i = 0; i < hold; ++i)
            path << s;
        prev = &s;
    }
    return path;
}

} // namespace slate::test
