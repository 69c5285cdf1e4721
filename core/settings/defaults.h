#pragma once
// The complete default settings file.

// Writes a complete default "serverconfig.dat" at the given path. 0 on success.
int WriteDefaultServerConfig(const char *path);
