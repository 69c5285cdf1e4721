// The archiver's technical listing of a downloaded update package, checked before anything is
// unpacked.

#include "shell/update/update_install.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList paths;
    QString why;
    slate::update::CheckArchiveListing(QByteArray(reinterpret_cast<const char *>(data), int(size)), &paths, &why);
    return 0;
}
