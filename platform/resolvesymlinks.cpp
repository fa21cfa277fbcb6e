#include "platform/resolvesymlinks.h"

#include <cerrno>

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// The library keeps its reason in the error code and leaves errno to
// whatever its own calls last set.
std::nullopt_t Fail(int nErrno)
{
    errno = nErrno;
    return std::nullopt;
}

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
            return Fail(error.value());
        if (!std::filesystem::is_symlink(status))
            return current;
        std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error)
            return Fail(error.value());
        current = current.parent_path() / link;
    }
    return Fail(ELOOP);
}
