/*
 * Holds the single SetupLinks table, created empty on the first call.
 */
#include "peripherals/setup/setup_links.h"

namespace slate::peripherals {

SetupLinks &setupLinks()
{
    static SetupLinks links;
    return links;
}

} // namespace slate::peripherals
