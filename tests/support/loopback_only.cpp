// Compiled into every test and benchmark program itself (not into the support library, whose
// objects are linked only when referenced): the network guard is on before main() runs, so a test
// program started by hand, outside CTest, cannot send beyond loopback either.

#include <cstdlib>

namespace {
[[maybe_unused]] const bool g_loopbackOnly = ::setenv("SLATE_TEST_LOOPBACK_ONLY", "1", 1) == 0;
}
