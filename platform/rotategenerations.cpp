#include "platform/rotategenerations.h"

#include "platform/uniquefd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path GenerationPath(const std::filesystem::path& path, unsigned k)
{
    return path.string() + "." + std::to_string(k);
}

std::vector<LostGeneration> RotateGenerations(const std::filesystem::path& incoming, unsigned nKeep)
{
    std::string strIncoming = incoming.string();
    std::filesystem::path script = strIncoming.substr(0, strIncoming.size() - kIncomingGeneration.size());
    std::vector<LostGeneration> lost;
    // The generation that could not move up: it is lost only once the one
    // below takes its name.
    std::optional<LostGeneration> stuck;
    // The oldest first, so that no rename replaces a generation still to be
    // moved; the one at .N is the one dropped.
    for (unsigned k = nKeep; k-- > 0;) {
        std::filesystem::path from = k == 0 ? incoming : GenerationPath(script, k);
        std::filesystem::path to = GenerationPath(script, k + 1);
        // Only a generation moves: anything else under its name stays, in
        // the way of the one below.
        struct stat st {};
        if (k > 0 && (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
            stuck.reset();
            continue;
        }
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            stuck = LostGeneration{to, errno};
            continue;
        }
        if (stuck)
            lost.push_back(*stuck);
        stuck.reset();
    }
    // Not even .1 could be taken: the replaced script stays where it is, for
    // the operator to rescue before the next save replaces it.
    if (stuck)
        lost.push_back(*stuck);
    // The renames, durable.
    CUniqueFd dir(::open(script.has_parent_path() ? script.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid())
        ::fsync(dir.Get());
    return lost;
}
