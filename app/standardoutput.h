#pragma once

#include <string_view>

// Writes the text to standard output at once. False, with one line on
// standard error, when it could not be written (a full disk, a closed pipe):
// the report a user or a script reads is lost, and the exit status must not
// pass for a success, as the coreutils' do not.
bool WriteStandardOutput(std::string_view text);
