#pragma once
// Small helpers for reading sysfs trees (shared by the HID and serial enumerations).

#include <string>
#include <vector>

namespace slate::sysfs {

// The text of a file without surrounding blanks and line ends; empty when unreadable.
std::string readText(const std::string &path);
// The entries of a folder (no dot entries), sorted.
std::vector<std::string> listDir(const std::string &dir);
// The canonical path (links resolved), empty when it does not exist.
std::string resolved(const std::string &path);
std::string baseName(const std::string &path);
std::string parentOf(const std::string &path);

} // namespace slate::sysfs
