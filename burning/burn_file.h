#pragma once
// The burn tool's input files (firmware images, general and private configuration files, the
// sub-type data): read whole, but only as regular files of bounded size, so a FIFO, a device or
// a file without end never blocks the window or fills the memory.

#include <QByteArray>
#include <QString>

// The largest input file the burn tool reads; firmware images are far smaller.
constexpr qint64 BURN_FILE_MAX_BYTES = 16 * 1024 * 1024;

enum class BurnFileState {
    Ok,         // a regular file within the bound (it may be empty)
    Missing,    // no such file, or an empty path
    NotRegular, // a folder, a FIFO, a device or a socket
    TooLarge,   // more than the bound
    Unreadable, // there, but it cannot be opened or read
};

// Reads the whole file at path (a link is followed): bytes holds its content when the answer is
// Ok and is empty otherwise.
BurnFileState ReadBurnFile(const QString &path, QByteArray *bytes, qint64 maxBytes = BURN_FILE_MAX_BYTES);
