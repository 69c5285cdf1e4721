// The archiver's technical listing of a downloaded update package, checked before anything is
// unpacked.

#include "shell/update/update_install.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<slate::update::ArchiveEntry> entries;
    QString why;
    slate::update::CheckArchiveListing(QByteArray(reinterpret_cast<const char *>(data), int(size)), &entries, &why);
    return 0;
}
