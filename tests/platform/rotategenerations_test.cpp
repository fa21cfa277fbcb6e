#include "platform/rotategenerations.h"
#include "tests/support/tempdir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The files of the current directory and their contents; "/" stands for a
// directory (holding a file).
using Files = std::map<std::string, std::string>;
constexpr const char* kFolder = "/";

void Make(const Files& files)
{
    for (const auto& [name, contents] : files) {
        if (contents == kFolder) {
            std::filesystem::create_directory(name);
            WriteFileBytes(name + "/x", "");
        } else {
            WriteFileBytes(name, contents);
        }
    }
}

Files Read()
{
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_directory() ? kFolder : ReadFileBytes(name);
    }
    return files;
}

}  // namespace

// A name that cannot be taken keeps fewer generations: only the one that
// could not move up is dropped, and named; the one just replaced, when not
// even .1 can be taken, stays under .0 and is named too.
TEST(RotateGenerations, ANameThatCannotBeTakenDropsOnlyTheGenerationInItsWay)
{
    const struct
    {
        const char* what;
        unsigned nKeep;
        Files before;
        Files after;
        std::vector<std::pair<std::string, int>> lost;
    } cases[] = {
        {"each moves up, the one beyond N is dropped", 2, {{"s", "new"}, {"s.0", "c"}, {"s.1", "b"}, {"s.2", "a"}},
         {{"s", "new"}, {"s.1", "c"}, {"s.2", "b"}}, {}},
        {"a gap moves up with them", 3, {{"s.0", "c"}, {"s.2", "a"}}, {{"s.1", "c"}, {"s.3", "a"}}, {}},
        {"the last name is a folder", 2, {{"s.0", "c"}, {"s.1", "b"}, {"s.2", kFolder}},
         {{"s.1", "c"}, {"s.2", kFolder}}, {{"s.2", EISDIR}}},
        {"a folder among them stays, the one below it is dropped", 4,
         {{"s.0", "d"}, {"s.1", "c"}, {"s.2", kFolder}, {"s.3", "a"}}, {{"s.1", "d"}, {"s.2", kFolder}, {"s.4", "a"}},
         {{"s.2", EISDIR}}},
        {"not even .1 can be taken", 2, {{"s.0", "c"}, {"s.1", kFolder}}, {{"s.0", "c"}, {"s.1", kFolder}}, {{"s.1", EISDIR}}},
        {"a generation with a folder on either side stays", 3,
         {{"s.0", "c"}, {"s.1", kFolder}, {"s.2", "b"}, {"s.3", kFolder}},
         {{"s.0", "c"}, {"s.1", kFolder}, {"s.2", "b"}, {"s.3", kFolder}}, {{"s.1", EISDIR}}},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        Make(c.before);
        std::vector<std::pair<std::string, int>> lost;
        for (const LostGeneration& generation : RotateGenerations("s.0", c.nKeep))
            lost.emplace_back(generation.path.string(), generation.nErrno);
        EXPECT_EQ(Read(), c.after) << c.what;
        EXPECT_EQ(lost, c.lost) << c.what;
    }
}
