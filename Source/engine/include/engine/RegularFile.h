#pragma once

#include <string>

// Why a path names no regular file (a pipe, a device, a socket, a folder, nothing), told from
// its status without opening it; empty when it is one. Symbolic links are followed.
std::string describeNonRegularFile (const std::string& path);
