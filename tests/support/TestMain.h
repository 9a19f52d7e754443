#pragma once

#include <optional>

// What a test program does first, before its application object and before any thread (a
// mount or network namespace of its own, a mode of the program that runs no test). The test
// main calls it; a program defines it only where it has something to do. A value ends the
// program with that exit code, no test run.
std::optional<int> BeforeTests(int& argc, char** argv);
