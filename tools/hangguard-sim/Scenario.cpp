/*
 * Turns scenario text into a list of Step values without carrying any of them out. ParseScenario
 * cuts the text into lines and numbers them; ParseLine splits a line at blanks, takes the first
 * word as the verb and fills the Step fields that this verb uses, leaving the others at their
 * defaults. Numbers, records and command names go through helpers that report bad input with Fail.
 * Since Fail throws, one bad line makes ParseScenario give no list at all.
 */
#include "Scenario.h"

#include <sstream>

namespace Sim {

namespace {

// Runs of blanks and tabs count as one separator, so no word is ever empty and a blank line gives
// an empty list.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Because this never returns, callers can go on after a failed check without an else, as
// ParseCommand does when it dereferences its optional.
[[noreturn]] void Fail(int line, const std::string& text, const std::string& why) {
    throw ScenarioError("line " + std::to_string(line) + ": " + why + ": \"" + text + "\"");
}

// Accepts `lo` to `hi` inclusive and insists that the whole word is used: "12x" stops after 2 of 3
// characters and is refused. A value too large for long makes stol throw and is reported as "not a
// number". In base 16 both "5A" and "0x5A" give 90.
long Number(const std::string& word, int line, const std::string& text, long lo, long hi,
            int base = 10) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(word, &used, base);
    } catch (const std::exception&) {
        Fail(line, text, "not a number: " + word);
    }
    if (used != word.size() || v < lo || v > hi) {
        Fail(line, text,
             "number out of range " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + word);
    }
    return v;
}

// The rest of the line after the first `n` words, blanks kept.
std::string Rest(const std::string& text, size_t n) {
    // Each turn skips blanks, then one word. For "run  echo  a b" and n = 1, `pos` goes 0, 3, then
    // 5, and "echo  a b" is returned. If the first search finds nothing, its npos makes the second
    // give npos too, so a line with too few words ends in the empty result.
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos = text.find_first_not_of(" \t", pos);
        pos = text.find_first_of(" \t", pos);
        if (pos == std::string::npos) {
            return {};
        }
    }
    pos = text.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? std::string{} : text.substr(pos);
}

// `from` is the index of the year word, and exactly five words must follow from there. The limit
// is one byte per field, because RecordReport sends each as a single byte; the calendar is not
// consulted.
Record ParseRecord(const std::vector<std::string>& w, size_t from, int line,
                   const std::string& text) {
    if (w.size() != from + 5) {
        Fail(line, text, "a record is Y M D h m");
    }
    Record r{};
    r.year = static_cast<int>(Number(w[from], line, text, 0, 255));
    r.month = static_cast<int>(Number(w[from + 1], line, text, 0, 255));
    r.day = static_cast<int>(Number(w[from + 2], line, text, 0, 255));
    r.hour = static_cast<int>(Number(w[from + 3], line, text, 0, 255));
    r.minute = static_cast<int>(Number(w[from + 4], line, text, 0, 255));
    return r;
}

// "Unknown" is itself in the name table, so a scenario may name it.
Command ParseCommand(const std::string& word, int line, const std::string& text) {
    const auto c = CommandFromName(word);
    if (!c) {
        Fail(line, text, "unknown command name " + word);
    }
    return *c;
}

} // namespace

// `s` is left untouched when the result is false, and may be partly filled when a ScenarioError is
// thrown.
bool ParseLine(const std::string& rawText, int line, Step& s) {
    std::string text = rawText;
    // getline leaves the carriage return of a CRLF line end in place; it would otherwise end up in
    // the text that Rest returns.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    const std::vector<std::string> w = Split(text);
    // Words are never empty, so `w[0][0]` exists once the list is known not to be. An indented '#'
    // starts a comment too; a later '#' is part of the step.
    if (w.empty() || w[0][0] == '#') {
        return false;
    }
    // Clears what an earlier line may have left in the caller's Step.
    s = Step{};
    s.line = line;
    s.text = text;
    const std::string& verb = w[0];
    // `n` counts the verb as well, so the message gives one less.
    const auto need = [&](size_t n) {
        if (w.size() != n) {
            Fail(line, text, "expected " + std::to_string(n - 1) + " argument(s)");
        }
    };
    constexpr long kMaxMs = 24L * 3600 * 1000;

    if (verb == "wait") {
        need(2);
        s.kind = Step::Kind::Wait;
        s.ms = Number(w[1], line, text, 0, kMaxMs);
    } else if (verb == "expect" || verb == "expect-next") {
        s.kind = verb == "expect" ? Step::Kind::Expect : Step::Kind::ExpectNext;
        // The shortest form, "expect CMD within MS", has four words; this check is what makes
        // `w[2]` readable below.
        if (w.size() < 4) {
            Fail(line, text, "expect CMD [where I=V ...] [clock] within MS");
        }
        s.command = ParseCommand(w[1], line, text);
        size_t i = 2;
        if (w[i] == "where") {
            ++i;
            // Takes words as long as they contain '='. In "expect SetCountdown where 4=7 within
            // 500" the word at 3 gives index 4 and value 7, then `i` stops at 4 on "within", and 4
            // + 2 equals the six words. The index may be kReportSize itself, as the report-ID byte
            // at 0 shifts the last byte to position 64.
            while (i < w.size() && w[i].find('=') != std::string::npos) {
                const size_t eq = w[i].find('=');
                ByteCondition c{};
                c.index = static_cast<size_t>(
                    Number(w[i].substr(0, eq), line, text, 0, static_cast<long>(kReportSize)));
                c.value = static_cast<int>(Number(w[i].substr(eq + 1), line, text, 0, 255));
                s.where.push_back(c);
                ++i;
            }
            if (s.where.empty()) {
                Fail(line, text, "where needs I=V conditions");
            }
        }
        if (i < w.size() && w[i] == "clock") {
            s.clock = true;
            ++i;
        }
        // The length test comes first, so `w[i]` and `w[i + 1]` exist afterwards; being exact, it
        // also refuses words after MS.
        if (i + 2 != w.size() || w[i] != "within") {
            Fail(line, text, "expected \"within MS\" at the end");
        }
        s.ms = Number(w[i + 1], line, text, 0, kMaxMs);
    } else if (verb == "expect-none") {
        s.kind = Step::Kind::ExpectNone;
        // The word count tells the forms apart: "expect-none for 500" means any command, while
        // four words name one.
        if (w.size() == 3 && w[1] == "for") {
            s.anyCommand = true;
            s.ms = Number(w[2], line, text, 0, kMaxMs);
        } else if (w.size() == 4 && w[2] == "for") {
            s.command = ParseCommand(w[1], line, text);
            s.ms = Number(w[3], line, text, 0, kMaxMs);
        } else {
            Fail(line, text, "expect-none [CMD] for MS");
        }
    } else if (verb == "expect-only") {
        s.kind = Step::Kind::ExpectOnly;
        if (w.size() != 4 || w[2] != "for") {
            Fail(line, text, "expect-only CMD for MS");
        }
        s.command = ParseCommand(w[1], line, text);
        s.ms = Number(w[3], line, text, 0, kMaxMs);
    } else if (verb == "expect-at-most") {
        s.kind = Step::Kind::ExpectAtMost;
        if (w.size() != 5 || w[3] != "for") {
            Fail(line, text, "expect-at-most CMD N for MS");
        }
        s.command = ParseCommand(w[1], line, text);
        s.count = Number(w[2], line, text, 0, 1000);
        s.ms = Number(w[4], line, text, 0, kMaxMs);
    } else if (verb == "expect-intervals") {
        s.kind = Step::Kind::ExpectIntervals;
        if (w.size() != 6 || w[4] != "count") {
            Fail(line, text, "expect-intervals CMD MIN MAX count N");
        }
        s.command = ParseCommand(w[1], line, text);
        s.min = Number(w[2], line, text, 0, kMaxMs);
        // The minimum just read is the lower limit here, so it has to be parsed first: after 900,
        // a maximum of 800 is refused.
        s.max = Number(w[3], line, text, s.min, kMaxMs);
        s.count = Number(w[5], line, text, 1, 1000);
    } else if (verb == "expect-state") {
        need(3);
        s.kind = Step::Kind::ExpectState;
        s.name = w[1];
        if (s.name != "sound" && s.name != "countdown" && s.name != "firmware" &&
            s.name != "records") {
            Fail(line, text, "state is sound, countdown, firmware or records");
        }
        s.value = static_cast<int>(Number(w[2], line, text, 0, 100000));
    } else if (verb == "expect-ini") {
        need(7);
        if (w[5] != "within") {
            Fail(line, text, "expect-ini FILE SECTION KEY VALUE within MS");
        }
        s.kind = Step::Kind::ExpectIni;
        // Words were split at blanks, so none of the four can contain one; an ini value of two
        // words fails the count of 7.
        s.name = w[1];
        s.key = w[3];
        s.str = w[4];
        s.section = w[2];
        s.ms = Number(w[6], line, text, 0, kMaxMs);
    } else if (verb == "expect-exit") {
        need(4);
        if (w[2] != "within") {
            Fail(line, text, "expect-exit CODE within MS");
        }
        s.kind = Step::Kind::ExpectExit;
        s.value = static_cast<int>(Number(w[1], line, text, 0, 255));
        s.ms = Number(w[3], line, text, 0, kMaxMs);
    } else if (verb == "send") {
        s.kind = Step::Kind::Send;
        if (w.size() >= 2 && w[1] == "raw") {
            // "send" and "raw" take two words, so this leaves 1 to kReportSize data bytes.
            if (w.size() < 3 || w.size() > 2 + kReportSize) {
                Fail(line, text, "send raw takes 1 to 64 hex bytes");
            }
            for (size_t i = 2; i < w.size(); ++i) {
                s.raw.push_back(static_cast<uint8_t>(Number(w[i], line, text, 0, 255, 16)));
            }
        } else {
            if (w.size() < 2) {
                Fail(line, text, "send what?");
            }
            const auto r = ReplyFromName(w[1]);
            if (!r) {
                Fail(line, text, "unknown reply name " + w[1]);
            }
            s.reply = *r;
            // A record can be given only with StatisticsRecord. Without one `hasRecord` stays
            // false, and any other reply with extra words fails in need(2).
            if (*r == Reply::StatisticsRecord && w.size() > 2) {
                s.record = ParseRecord(w, 2, line, text);
                s.hasRecord = true;
            } else {
                need(2);
            }
        }
    } else if (verb == "set") {
        need(3);
        s.kind = Step::Kind::Set;
        s.name = w[1];
        if (s.name == "sound") {
            s.value = static_cast<int>(Number(w[2], line, text, 0, 1));
        } else if (s.name == "countdown" || s.name == "firmware") {
            s.value = static_cast<int>(Number(w[2], line, text, 0, 255));
        } else {
            Fail(line, text, "set sound|countdown|firmware VALUE");
        }
    } else if (verb == "record") {
        s.kind = Step::Kind::AddRecord;
        // ParseRecord checks the word count itself, so need() is not called.
        s.record = ParseRecord(w, 1, line, text);
        s.hasRecord = true;
    } else if (verb == "clear-records") {
        need(1);
        s.kind = Step::Kind::ClearRecords;
    } else if (verb == "unplug") {
        need(1);
        s.kind = Step::Kind::Unplug;
    } else if (verb == "plug") {
        need(1);
        s.kind = Step::Kind::Plug;
    } else if (verb == "screenshot") {
        need(2);
        s.kind = Step::Kind::Screenshot;
        s.name = w[1];
    } else if (verb == "click") {
        need(3);
        s.kind = Step::Kind::Click;
        // For a click, `min` holds X and `max` holds Y.
        s.min = Number(w[1], line, text, 0, 10000);
        s.max = Number(w[2], line, text, 0, 10000);
    } else if (verb == "signal") {
        need(2);
        s.kind = Step::Kind::Signal;
        // The numbers are those of Linux on common processors; CONT and STOP differ on some other
        // systems. No entry is 0, so 0 can stand for "not found" below.
        const std::pair<const char*, int> names[] = {{"HUP", 1},  {"INT", 2},   {"QUIT", 3},
                                                     {"KILL", 9}, {"TERM", 15}, {"CONT", 18},
                                                     {"STOP", 19}};
        s.value = 0;
        for (const auto& [name, number] : names) {
            if (w[1] == name) {
                s.value = number;
            }
        }
        if (s.value == 0) {
            Fail(line, text, "signal takes HUP, INT, QUIT, KILL, TERM, STOP or CONT");
        }
    } else if (verb == "run" || verb == "note") {
        if (w.size() < 2) {
            Fail(line, text, verb + " needs text");
        }
        s.kind = verb == "run" ? Step::Kind::Run : Step::Kind::Note;
        // Taken from the line and not joined from the words, so that repeated blanks inside a
        // shell command or note survive.
        s.str = Rest(text, 1);
    } else {
        Fail(line, text, "unknown step " + verb);
    }
    return true;
}

// Skipped lines are counted as well, so the number in a Step or an error message is the line's
// place in the text, starting at 1.
std::vector<Step> ParseScenario(const std::string& content) {
    std::vector<Step> steps;
    std::istringstream in(content);
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        Step s;
        if (ParseLine(text, line, s)) {
            steps.push_back(std::move(s));
        }
    }
    return steps;
}

} // namespace Sim
