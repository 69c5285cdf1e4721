#pragma once
// Helpers for tests of the settings store: resetting the settings variables and reading the
// checked-in settings fixtures.

#include <QString>

namespace slate::test {

// Every settings variable back to its missing-key value (texts empty, the TUIO address
// "127.0.0.1").
void resetSettingsVariables();
// Every settings variable to a recognisable junk value (ints 12345, texts "junk", MACs 0xEE).
void scrambleSettingsVariables();
// A file of tests/settings/fixtures.
QString settingsFixture(const QString &name);
// A file of tests/settings/golden (expected values written down by hand).
QString settingsGolden(const QString &name);

} // namespace slate::test
