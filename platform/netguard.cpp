/*
 * Allows or refuses a destination address, reading the environment anew on each check.
 */
#include "platform/netguard.h"

namespace slate::net {

bool loopbackOnly()
{
    return qgetenv("SLATE_TEST_LOOPBACK_ONLY") == "1";
}

bool destinationAllowed(const QHostAddress &address)
{
    // A null address is refused even without the restriction.
    if (address.isNull())
        return false;
    if (!loopbackOnly())
        return true;
    return address.isLoopback();
}

} // namespace slate::net
