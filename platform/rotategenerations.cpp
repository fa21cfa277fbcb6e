#include "platform/rotategenerations.h"

#include "platform/fileexception.h"
#include "platform/uniquefd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

std::filesystem::path GenerationPath(const std::filesystem::path& path, unsigned k)
{
    return path.string() + "." + std::to_string(k);
}

void RotateGenerations(const std::filesystem::path& incoming, unsigned nKeep)
{
    std::string strIncoming = incoming.string();
    std::filesystem::path script = strIncoming.substr(0, strIncoming.size() - kIncomingGeneration.size());
    // The oldest first, so that no rename replaces a generation still to be
    // moved; the one at .N is the one dropped.
    for (unsigned k = nKeep; k-- > 0;) {
        std::filesystem::path from = k == 0 ? incoming : GenerationPath(script, k);
        std::filesystem::path to = GenerationPath(script, k + 1);
        if (std::rename(from.c_str(), to.c_str()) != 0 && (k == 0 || errno != ENOENT))
            throw CFileException(to.string(), errno);
    }
    // The renames, durable.
    CUniqueFd dir(::open(script.has_parent_path() ? script.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid())
        ::fsync(dir.Get());
}
