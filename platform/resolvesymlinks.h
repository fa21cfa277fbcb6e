#pragma once

#include <filesystem>
#include <optional>

// Follows the symlinks that the path's last component names, so that the file
// behind them is the one replaced and the links stay. A relative link is read
// against the directory of the link. The result may name a file that does not
// exist yet (a dangling link, a new file); nullopt, with errno set, when a
// link cannot be read or the links loop.
std::optional<std::filesystem::path> ResolveSymlinks(const std::filesystem::path& path);
