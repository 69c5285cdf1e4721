// The board-information page's sub-type defaults file: records, parameter bytes and key layouts,
// with the family tables and the layout lookup used on what it filled.

#include "burning/subtype_defaults.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QByteArray contents(reinterpret_cast<const char *>(data), int(size));
    const SubTypeFileResult r = ParseSubTypeFile(contents, "subtypeinfo.dat");
    int total = 0;
    for (int type = -1; type <= 17; ++type)
        if (const SUBTYPETABLE *t = SubTypeTableOf(type))
            total += t->nCount;
    (void)total;
    if (r.state == SubTypeFileState::Loaded)
        for (int id = 0; id < 64; ++id)
            FindKeyBoundLayout(id);
    return 0;
}
