#pragma once

#include "SimDevice.h"

#include <stdexcept>
#include <string>
#include <vector>

// The simulator's line commands, from a scenario file or typed on stdin. One command a line;
// blank lines and lines starting with '#' are skipped.
namespace Sim {

struct ByteCondition {
    size_t index; // byte position in the written report (report-ID byte is 0)
    int value;
};

struct Step {
    enum class Kind {
        Wait,            // wait MS
        Expect,          // expect CMD [where I=V ...] [clock] within MS
        ExpectNext,      // expect-next CMD [where ...] [clock] within MS
        ExpectNone,      // expect-none [CMD] for MS
        ExpectOnly,      // expect-only CMD for MS  (nothing but CMD written)
        ExpectAtMost,    // expect-at-most CMD N for MS  (from now on, no more than N of CMD)
        ExpectIntervals, // expect-intervals CMD MIN MAX count N
        ExpectState,     // expect-state sound|countdown|firmware|records VALUE
        ExpectIni,       // expect-ini FILE SECTION KEY VALUE within MS
        ExpectExit,      // expect-exit CODE within MS
        Send,            // send REPLY | send StatisticsRecord Y M D h m | send raw HEX...
        Set,             // set sound|countdown|firmware VALUE
        AddRecord,       // record Y M D h m
        ClearRecords,    // clear-records
        Unplug,          // unplug
        Plug,            // plug
        Screenshot,      // screenshot FILE
        Click,           // click X Y  (in the program's main window)
        Signal,          // signal HUP|INT|QUIT|KILL|TERM|STOP|CONT  (to the program)
        Run,             // run SHELL COMMAND...
        Note,            // note TEXT  (a line in the log)
    };
    Kind kind;
    int line = 0;
    std::string text; // the line as written
    Command command = Command::Unknown;
    bool anyCommand = false;
    std::vector<ByteCondition> where;
    bool clock = false;
    long ms = 0;
    long min = 0, max = 0, count = 0;
    int value = 0;
    std::string name;    // state name, file, section...
    std::string section; // ini section
    std::string key;     // ini key
    std::string str;     // ini value, shell command, note
    Reply reply = Reply::SettingsReply;
    Record record{};
    bool hasRecord = false;
    Bytes raw;
};

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses one line; returns false for a blank or comment line. Throws ScenarioError.
bool ParseLine(const std::string& text, int line, Step& out);
std::vector<Step> ParseScenario(const std::string& content);

} // namespace Sim
