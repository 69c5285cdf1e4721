#pragma once
// The board-information records the burning works on are core records, shared with the settings
// and the pool: they live in core/pool/boardinfo_records.h.

#include "core/pool/boardinfo_records.h"
