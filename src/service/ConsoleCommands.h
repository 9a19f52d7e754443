#pragma once

#include <QString>

class ConsoleRun;

// The console's commands, each written once: they run on whatever target the runner has (the
// running service, or the console's own core) and leave their answer in it.
void RunConsoleCommand(ConsoleRun& run);

// The on|off word of an option.
QString OnOffWord(bool on);
