#pragma once
// The complete default settings file.

// Writes a complete default "serverconfig.dat" at the given path (created when missing), with
// the driver version in "COMMON/version". 0 on success, -1 when it could not be written.
int WriteDefaultServerConfig(const char *path);
