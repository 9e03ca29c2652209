/*
 * Returns an empty string when stat, which follows links, finds a regular file. Otherwise it
 * returns a short text saying the path is missing or naming what kind of file it is.
 */
#include "engine/RegularFile.h"

#include <sys/stat.h>

std::string describeNonRegularFile (const std::string& path)
{
    struct stat status {};

    if (path.empty() || ::stat (path.c_str(), &status) != 0)
        return "no such file: " + path;

    const auto mode = status.st_mode;

    if (S_ISREG (mode))
        return {};

    const auto kind = S_ISDIR (mode)    ? "a folder"
                      : S_ISFIFO (mode) ? "a named pipe"
                      : S_ISSOCK (mode) ? "a socket"
                      : S_ISCHR (mode) || S_ISBLK (mode) ? "a device"
                                                         : "not a regular file";
    return path + " is " + kind + ", not a model file";
}
