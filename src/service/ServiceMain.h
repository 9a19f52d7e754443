#pragma once

// hangguardd's whole program, apart from main() so that tests can run it in-process.
// busAddress: the system bus when empty (tests give a private one).
int ServiceMain(int argc, char** argv, const char* busAddress = nullptr);
