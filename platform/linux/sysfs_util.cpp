/*
 * Reads small text files, lists folders and takes paths apart, without keeping state between
 * calls. Failures come back as empty results, so a caller cannot tell an unreadable file from a
 * blank one.
 */
#include "platform/linux/sysfs_util.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace slate::sysfs {

std::string readText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::string();
    std::ostringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    const size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    // Here at least one character is kept, so both searches succeed. For " ab\n" a is 1 and the
    // last index is 2, giving a length of 2.
    return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string resolved(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // Both "name" and "/name" give an empty string, so a loop that climbs with this function ends
    // before the root.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace slate::sysfs
