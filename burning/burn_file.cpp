/*
 * Reads a whole file into memory after checking, on the opened descriptor, that it is regular and
 * within the size bound. The buffer grows only as far as one byte past that bound, and the
 * caller's array is filled only on success.
 */
#include "burning/burn_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BurnFileState ReadBurnFile(const QString &path, QByteArray *bytes, qint64 maxBytes)
{
    bytes->clear();
    if (path.isEmpty())
        return BurnFileState::Missing;
    // Opened without waiting: a FIFO opens at once here and is then refused by its type.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? BurnFileState::Missing : BurnFileState::Unreadable;
    // Every return after the open goes through this, so the descriptor is closed once on each
    // path.
    auto done = [fd](BurnFileState s) {
        ::close(fd);
        return s;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return done(BurnFileState::Unreadable);
    if (!S_ISREG(st.st_mode))
        return done(BurnFileState::NotRegular);
    if (st.st_size > maxBytes)
        return done(BurnFileState::TooLarge);
    // One byte past the bound tells a file that grew since from one of exactly the bound.
    const int bound = int(std::min<qint64>(maxBytes, INT_MAX - 1));
    // The spare byte avoids a resize for an unchanged file: 100 bytes get a buffer of 101, and the
    // next read returns 0 and ends the loop.
    QByteArray data(int(st.st_size) + 1, Qt::Uninitialized);
    int got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > bound)
                return done(BurnFileState::TooLarge);
            data.resize(int(std::min<qint64>(qint64(data.size()) * 2, qint64(bound) + 1)));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done(BurnFileState::Unreadable);
        if (n == 0)
            break;
        got += int(n);
    }
    if (got > bound)
        return done(BurnFileState::TooLarge);
    data.truncate(got);
    *bytes = data;
    return done(BurnFileState::Ok);
}
