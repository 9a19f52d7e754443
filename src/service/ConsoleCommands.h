#pragma once

#include <QString>

class ConsoleRun;

// The console's commands, each written once: run starts its command on whatever target it has
// (the running service, or the console's own core) and is answered when it ends.
void StartConsoleCommand(ConsoleRun& run);

// The on|off word of an option.
QString OnOffWord(bool on);
