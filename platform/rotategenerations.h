#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// Earlier scripts kept beside the script, newest first: <script>.1 … <script>.N.
// A save keeps the script it replaces under <script> + kIncomingGeneration;
// once the new script is in place, RotateGenerations moves each generation
// one up, the incoming one to .1, and drops the one beyond N. They are the
// replaced script itself, renamed, so they keep its owner and mode.
inline constexpr std::string_view kIncomingGeneration = ".0";

// A generation that could not take its next name (path) and was dropped,
// with the system's reason.
struct LostGeneration
{
    std::filesystem::path path;
    int nErrno = 0;
};

// incoming names the kept script (its path ends in kIncomingGeneration);
// nKeep is at least 1. Only regular files move. A name that cannot be
// taken (a directory in its place) keeps fewer generations this time: the
// one that could not move up is dropped as the one beyond N would be; the
// incoming one, if even .1 cannot be taken, stays under its name until the
// next save replaces it. Returns the generations not kept so, oldest first.
std::vector<LostGeneration> RotateGenerations(const std::filesystem::path& incoming, unsigned nKeep);

// <script>.k beside the script at path.
std::filesystem::path GenerationPath(const std::filesystem::path& path, unsigned k);
