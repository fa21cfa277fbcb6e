#pragma once

#include <filesystem>
#include <string_view>

// Earlier scripts kept beside the script, newest first: <script>.1 … <script>.N.
// A save keeps the script it replaces under <script> + kIncomingGeneration;
// once the new script is in place, RotateGenerations moves each generation
// one up, the incoming one to .1, and drops the one beyond N. They are the
// replaced script itself, renamed, so they keep its owner and mode.
inline constexpr std::string_view kIncomingGeneration = ".0";

// incoming names the kept script (its path ends in kIncomingGeneration);
// nKeep is at least 1. A failed rename raises CFileException.
void RotateGenerations(const std::filesystem::path& incoming, unsigned nKeep);

// <script>.k beside the script at path.
std::filesystem::path GenerationPath(const std::filesystem::path& path, unsigned k);
