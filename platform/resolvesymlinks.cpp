#include "platform/resolvesymlinks.h"

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

}  // namespace

std::optional<std::filesystem::path> ResolveSymlinks(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        std::filesystem::file_status status = std::filesystem::symlink_status(current, error);
        if (status.type() == std::filesystem::file_type::not_found)
            return current;
        if (error)
            return std::nullopt;
        if (!std::filesystem::is_symlink(status))
            return current;
        std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error)
            return std::nullopt;
        current = current.parent_path() / link;
    }
    return std::nullopt;
}
