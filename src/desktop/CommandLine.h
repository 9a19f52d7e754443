#pragma once

#include <cstdio>
#include <optional>

// The two arguments a user may try before anything else: "--version" and "--help". They are
// answered before the application object exists, so they work without a display. Every other
// argument is left to the framework, as before.
namespace CommandLine {

// The exit code when an argument was answered on `out`; nothing when the program should start.
std::optional<int> Answer(int argc, const char* const* argv, std::FILE* out);

} // namespace CommandLine
