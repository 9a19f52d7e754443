// hangguard-sim: an emulated HANGGUARD watchdog in a umockdev testbed, with the real program
// run against it. See README.md ("Without a watchdog") for the commands.
#include "support/UmockdevWatchdog.h" // before any Qt header

#include "Scenario.h"
#include "SimDevice.h"
#include "core/settings/IniFile.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#ifdef HG_SIM_ASAN_RUNTIME
// An instrumented program needs the sanitizer runtime ahead of every other preload.
constexpr const char* kDefaultPreload = HG_SIM_ASAN_RUNTIME " libumockdev-preload.so.0";
#else
constexpr const char* kDefaultPreload = "libumockdev-preload.so.0";
#endif

// Exit codes of the simulator: 1 for a step that did not hold, 2 for a bad command line or
// scenario, 3 for a failure around the run. In a typed session, a program that ends by itself
// passes its own exit code on instead.
enum ExitCode { kPassed = 0, kExpectationFailed = 1, kUsage = 2, kSetup = 3 };

// A type of its own, so that main can tell a step that did not hold (exit code 1) from other
// errors (exit code 3).
struct ExpectationFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the command line asks for. The Harness keeps its own copy, and the state in that copy is
// the live device: answers to reports and the set, record and clear-records steps change it.
struct Options {
    std::string program;
    std::vector<std::string> programArgs;
    std::string scenario;
    std::string logFile;
    std::string stampsFile;
    std::string artifacts = ".";
    std::string preload = kDefaultPreload;
    bool plugged = true;
    bool quiet = false;
    Sim::DeviceState state;
    bool recordsGiven = false;
};

void Usage() {
    std::cerr << "usage: hangguard-sim --program PATH [options] [-- program arguments]\n"
                 "  --scenario FILE    play FILE, then end the program; without it, commands come\n"
                 "                     from stdin\n"
                 "  --log FILE         log every report (default: stdout)\n"
                 "  --stamps FILE      write each report's arrival as CLOCK_MONOTONIC ns and its\n"
                 "                     name, one a line (and the program's start as \"started\")\n"
                 "  --artifacts DIR    folder for screenshots (default: .)\n"
                 "  --sound 0|1        the device's sound setting (default 0)\n"
                 "  --countdown N      countdown choice index 0..9 (default 0)\n"
                 "  --firmware N       firmware version number (default 3)\n"
                 "  --record Y,M,D,h,m a past reset (repeatable; default: three of them)\n"
                 "  --unplugged        start with no device plugged in\n"
                 "  --preload LIST     preload to run under, the program too (default: \""
              << kDefaultPreload << "\")\n";
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    const auto ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03lld", buf, static_cast<long long>(ms));
    return out;
}

// One report the program wrote, as seen by the simulator.
struct Written {
    Sim::Bytes bytes;
    Sim::Command command;
    // When the pump took the report in, which may be some milliseconds after the write;
    // expect-intervals measures with it.
    Clock::time_point at;
};

// Owns the testbed, the emulated device and the program's process, and plays the steps. Pump is
// the heart: it hands new reports to Take, which logs them, files them in written_ and sends the
// device's answers, and it notices the program's exit. Run checks a step against written_ from
// cursor_ on and moves cursor_ past what the step used up. All this happens on the calling thread;
// the stamps callback runs on umockdev's worker. Reports are answered when the pump runs, so a
// long wait should keep pumping.
class Harness {
public:
    explicit Harness(Options o) : o_(std::move(o)) {
        if (!o_.logFile.empty()) {
            file_.open(o_.logFile, std::ios::out | std::ios::trunc);
            if (!file_) {
                throw std::runtime_error("can't write the log " + o_.logFile);
            }
        }
        if (!o_.stampsFile.empty()) {
            stamps_.reset(std::fopen(o_.stampsFile.c_str(), "w"));
            if (!stamps_) {
                throw std::runtime_error("can't write the stamps " + o_.stampsFile);
            }
        }
    }

    ~Harness() {
        // The program goes first, while there is still a device to answer its last reports. The
        // devices must go before the members are destroyed: stamps_ is declared last and so closed
        // first, and the device's write callback holds its raw pointer.
        StopProgram();
        if (device_) {
            device_->Unplug(); // leaves the testbed without devices its teardown would announce
        }
        device_.reset();
        old_.clear();
    }

    void Log(const std::string& line) {
        std::ostream& out = file_.is_open() ? static_cast<std::ostream&>(file_) : std::cout;
        out << Timestamp() << ' ' << line << '\n';
        // Flushed line by line, so the log can be followed during the run and is whole up to the
        // last line if the simulator is killed.
        out.flush();
    }

    void Plug() {
        if (device_) {
            throw ExpectationFailed("plug: the device is already plugged in");
        }
        UmockdevHidDevice::Options d;
        d.number = nextNumber_++;
        device_ = std::make_unique<UmockdevHidDevice>(bed_, d);
        if (stamps_) {
            // On umockdev's worker, at the write itself: the pump may look only 5 ms later.
            device_->OnEachWrite([f = stamps_.get()](const Sim::Bytes& b) {
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                // Nanoseconds in one number: 12 s and 345 ns give 12000000345.
                std::fprintf(f, "%lld %s\n", t.tv_sec * 1000000000LL + t.tv_nsec,
                             Sim::CommandName(Sim::Classify(b)).c_str());
                std::fflush(f);
            });
        }
        device_->Plug();
        // taken_ is an index into this device's own list of writes, which starts empty.
        taken_ = 0;
        Log("plug " + device_->Devnode());
    }

    void Unplug() {
        if (!device_) {
            throw ExpectationFailed("unplug: no device is plugged in");
        }
        // Takes in writes that have already arrived while device_ is still there to answer them.
        Pump();
        device_->Unplug();
        // The steps after an unplug are about what comes after it: a write that arrived before
        // (one made while a screenshot was taken, say) is no longer looked at.
        cursor_ = written_.size();
        Log("unplug " + device_->Devnode());
        old_.push_back(std::move(device_)); // its handler may still be finishing a call
    }

    void StartProgram() {
        std::vector<std::string> args{o_.program};
        args.insert(args.end(), o_.programArgs.begin(), o_.programArgs.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        std::cout.flush();
        if (stamps_) {
            // The start, on the same clock: the time to the first report is the program's start-up.
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            std::fprintf(stamps_.get(), "%lld started\n", t.tv_sec * 1000000000LL + t.tv_nsec);
            std::fflush(stamps_.get());
        }
        child_ = fork();
        if (child_ < 0) {
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        }
        if (child_ == 0) {
            // Inherits LD_PRELOAD and UMOCKDEV_DIR: the program sees the testbed.
            execv(argv[0], argv.data());
            // After a failed exec the child must not run the parent's exit handlers or
            // destructors, hence plain write and _exit. The pump later reports exit code 127.
            const char msg[] = "hangguard-sim: the program could not be started\n";
            [[maybe_unused]] auto n = write(2, msg, sizeof msg - 1);
            _exit(127);
        }
        Log("started " + o_.program + " as pid " + std::to_string(child_));
    }

    // Ends a program that is still running: SIGTERM, then SIGKILL after 5 s.
    void StopProgram() {
        // child_ is -1 before the start, and kill with -1 would signal every process the user may
        // signal.
        if (child_ <= 0 || exited_) {
            return;
        }
        kill(child_, SIGTERM);
        const auto deadline = Clock::now() + milliseconds(5000);
        // Pumping goes on, so the reports the program writes as it ends are still logged and
        // answered, and its exit is noticed.
        while (!exited_ && Clock::now() < deadline) {
            Pump();
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (!exited_) {
            kill(child_, SIGKILL);
            int status = 0;
            waitpid(child_, &status, 0);
            exited_ = true;
            Log("program killed");
        }
    }

    // Takes in what happened since the last call: written reports (answered at once) and the
    // program's exit.
    void Pump() {
        // Asks for one write more than already taken, without waiting: after 3 taken, is there a
        // fourth?
        if (device_ && device_->WaitForWrites(taken_ + 1, milliseconds(0))) {
            const std::vector<Sim::Bytes> all = device_->Writes();
            for (; taken_ < all.size(); ++taken_) {
                Take(all[taken_]);
            }
        }
        if (child_ > 0 && !exited_) {
            int status = 0;
            // WNOHANG gives 0 while the program runs. Once reaped, its process id may be given to
            // another process, so exited_ keeps it from being waited for or signalled again.
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                // As a shell counts: a program ended by signal 9 gives 137.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                Log(WIFEXITED(status)
                        ? "program exited with code " + std::to_string(exitCode_)
                        : "program killed by signal " + std::to_string(WTERMSIG(status)));
            }
        }
    }

    // Pumps until `done` holds or the time is over; waits on the device's writes in between.
    bool WaitUntil(const std::function<bool()>& done, milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // The condition is checked after each pump and before the clock, so even a time limit
            // of 0 gives it one look.
            Pump();
            if (done()) {
                return true;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            // At most 5 ms a turn, so the program's exit is noticed soon. The added millisecond
            // makes up for the cast, which cuts off fractions: 0.4 ms left gives 1 ms, where 0
            // would make the loop spin.
            const auto slice = std::min<milliseconds>(
                milliseconds(5),
                std::chrono::duration_cast<milliseconds>(deadline - now + milliseconds(1)));
            if (device_) {
                device_->WaitForWrites(taken_ + 1, slice);
            } else {
                std::this_thread::sleep_for(slice);
            }
        }
    }

    void Send(const Sim::Bytes& report, const std::string& what) {
        if (!device_) {
            throw ExpectationFailed("send " + what + ": no device is plugged in");
        }
        device_->InjectInput(report);
        Log("DEV>PC " + what + "  " + Sim::Hex(report));
    }

    void Run(const Sim::Step& s);
    bool Interactive(std::istream& in);
    int ExitCode() const { return exitCode_; }
    bool Exited() const { return exited_; }
    Sim::DeviceState& State() { return o_.state; }

private:
    void Take(const Sim::Bytes& bytes) {
        const Sim::Command c = Sim::Classify(bytes);
        // Filed before the answers go out. Answer may change o_.state, which is how a written
        // setting shows up in a later expect-state.
        written_.push_back({bytes, c, Clock::now()});
        Log("PC>DEV " + Sim::CommandName(c) + "  " + Sim::Hex(bytes));
        for (const Sim::Bytes& reply : Sim::Answer(o_.state, bytes)) {
            device_->InjectInput(reply);
            Log("DEV>PC " + ReplyName(reply) + "  " + Sim::Hex(reply));
        }
    }

    // Names a report by comparing bytes 1 to 3 with a sample of each kind, since Answer gives
    // bytes alone. Byte 0 is left out, and r must have at least 4 bytes.
    static std::string ReplyName(const Sim::Bytes& r) {
        for (Sim::Reply k :
             {Sim::Reply::SettingsReply, Sim::Reply::StatisticsCleared,
              Sim::Reply::StatisticsRecord, Sim::Reply::KeepOnReleased, Sim::Reply::CloseRequest}) {
            const Sim::Bytes sig = Sim::ReplyReport(k, {});
            if (std::equal(sig.begin() + 1, sig.begin() + 4, r.begin() + 1)) {
                return Sim::ReplyName(k);
            }
        }
        return "raw";
    }

    // The command, the byte conditions and the clock must all agree. A position past the report's
    // end is a mismatch, not an error. The clock is held against the time of this check, not of
    // the write.
    bool Matches(const Written& w, const Sim::Step& s) const {
        if (w.command != s.command) {
            return false;
        }
        for (const Sim::ByteCondition& c : s.where) {
            if (c.index >= w.bytes.size() || w.bytes[c.index] != c.value) {
                return false;
            }
        }
        return !s.clock || Sim::ClockMatches(w.bytes, std::time(nullptr));
    }

    std::string Recent() const {
        std::string out;
        const size_t from = written_.size() > 6 ? written_.size() - 6 : 0;
        for (size_t i = from; i < written_.size(); ++i) {
            out += "\n    " + Sim::CommandName(written_[i].command) + "  " +
                   Sim::Hex(written_[i].bytes);
        }
        return out.empty() ? " (nothing written yet)" : "; the last writes:" + out;
    }

    void Screenshot(const std::string& file);
    void Click(long x, long y);

    Options o_;
    // Declared ahead of the devices, which are built on it, so it is destroyed after them.
    UmockdevBed bed_; // before any thread: umockdev's worker starts with the first device
    std::unique_ptr<UmockdevHidDevice> device_;
    std::vector<std::unique_ptr<UmockdevHidDevice>> old_;
    int nextNumber_ = 0;
    size_t taken_ = 0;
    std::vector<Written> written_;
    size_t cursor_ = 0; // expectations look at writes from here on
    pid_t child_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::ofstream file_;
    std::unique_ptr<FILE, int (*)(FILE*)> stamps_{nullptr, std::fclose};
};

// Runs a shell command without the preload: outside tools (import, xdotool) have no business
// in the testbed, and an uninstrumented shell must not get the sanitizer runtime. Gives its exit
// code; its standard output goes to `output` when given.
// `meanwhile`, when given, runs every few milliseconds until the command ends (the pump: the
// program's writes keep the times they arrived at while a command takes seconds).
int RunOutside(const std::string& command, std::string* output = nullptr,
               const std::function<void()>& meanwhile = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string cmd = command;
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, cmd.data(), nullptr};
    int out[2] = {-1, -1};
    if (output != nullptr && pipe(out) != 0) {
        return 127;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return 127;
    }
    if (pid == 0) {
        if (output != nullptr) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
        }
        execve(sh, argv, envp.data());
        _exit(127);
    }
    if (output != nullptr) {
        // The parent's write end has to be closed, or the read below would not see the end of the
        // output.
        close(out[1]);
        char buf[256];
        // Emptied before the wait: a command that fills the pipe would block and not end.
        // `meanwhile` starts after this loop, so it does not run while output is being read.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
            output->append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
    }
    int status = 0;
    if (meanwhile) {
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) {
                break;
            }
            meanwhile();
            std::this_thread::sleep_for(milliseconds(5));
        }
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Makes one shell word of a text. Inside single quotes just the quote itself is special: it's
// becomes 'it'\''s', which closes the quotes, adds an escaped one and opens them again.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

void Harness::Screenshot(const std::string& file) {
    // An absolute path is kept; other names go under the artifacts folder. front() needs a name
    // that is not empty.
    const std::string path = file.front() == '/' ? file : o_.artifacts + "/" + file;
    if (RunOutside("import -window root " + Quote(path)) != 0) {
        throw ExpectationFailed("screenshot " + path + " failed (is DISPLAY set?)");
    }
    Log("screenshot " + path);
}

void Harness::Click(long x, long y) {
    // The main window of our child, found by its process id and title.
    const std::string find = "xdotool search --onlyvisible --pid " + std::to_string(child_) +
                             " --name '^HangGuard$' 2>/dev/null | head -n 1";
    std::string id;
    RunOutside(find, &id);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    if (id.empty()) {
        throw ExpectationFailed("click: the program's window is not shown");
    }
    // With --window, x and y count from the window's top left corner, wherever it stands on the
    // screen.
    const std::string click = "xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                              std::to_string(y) + " click 1";
    if (RunOutside(click) != 0) {
        throw ExpectationFailed("click: xdotool failed");
    }
    Log("click " + std::to_string(x) + "," + std::to_string(y) + " in window " + id);
}

// Plays one step; returns when it holds and throws when it doesn't. The steps that look at writes
// move cursor_ forward and not back, so a write one step has passed is not seen by the next: with
// Heartbeat and SoundOn written, expect SoundOn uses up both.
void Harness::Run(const Sim::Step& s) {
    using K = Sim::Step::Kind;
    const auto fail = [&](const std::string& why) {
        throw ExpectationFailed("line " + std::to_string(s.line) + " \"" + s.text + "\": " + why);
    };
    switch (s.kind) {
    case K::Wait:
        // A condition that does not hold lets the whole time pass while reports are still
        // answered.
        WaitUntil([] { return false; }, milliseconds(s.ms));
        break;
    case K::Expect:
    case K::ExpectNext: {
        // SIZE_MAX stands for not found. Positions are kept rather than references, as written_
        // moves its items when it grows.
        size_t found = SIZE_MAX;
        const bool next = s.kind == K::ExpectNext;
        bool wrongNext = false;
        WaitUntil(
            [&] {
                for (size_t i = cursor_; i < written_.size(); ++i) {
                    if (Matches(written_[i], s)) {
                        found = i;
                        return true;
                    }
                    // expect-next settles on the first write at cursor_, right or wrong; expect
                    // passes over others until one matches.
                    if (next) {
                        wrongNext = true;
                        return true;
                    }
                }
                return false;
            },
            milliseconds(s.ms));
        if (found == SIZE_MAX) {
            fail(wrongNext ? "the next write is " + Sim::CommandName(written_[cursor_].command) +
                                 "  " + Sim::Hex(written_[cursor_].bytes)
                           : "not written within " + std::to_string(s.ms) + " ms" + Recent());
        }
        cursor_ = found + 1;
        Log("ok: " + s.text);
        break;
    }
    case K::ExpectNone:
    case K::ExpectOnly: {
        const auto deadline = Clock::now() + milliseconds(s.ms);
        size_t hit = SIZE_MAX;
        // expect-none: no write of the command (or none at all); expect-only: none of another.
        const auto unwanted = [&](const Written& w) {
            // For expect-only Heartbeat a SoundOn is unwanted; for expect-none Heartbeat just a
            // Heartbeat is; for a bare expect-none, any write.
            return s.kind == K::ExpectOnly ? w.command != s.command
                                           : s.anyCommand || w.command == s.command;
        };
        WaitUntil(
            [&] {
                for (size_t i = cursor_; i < written_.size(); ++i) {
                    if (unwanted(written_[i])) {
                        hit = i;
                        return true;
                    }
                }
                // Holding at the deadline is the good end here. The writes are looked at before
                // the clock, so one that came in with the last pump still counts; the extra second
                // in the limit keeps WaitUntil from giving up first.
                return Clock::now() >= deadline;
            },
            milliseconds(s.ms + 1000));
        if (hit != SIZE_MAX) {
            fail("written: " + Sim::CommandName(written_[hit].command) + "  " +
                 Sim::Hex(written_[hit].bytes));
        }
        cursor_ = written_.size();
        Log("ok: " + s.text);
        break;
    }
    case K::ExpectAtMost: {
        // Only what is written from now on counts: a burst of catch-up writes would show here.
        const size_t from = written_.size();
        const auto deadline = Clock::now() + milliseconds(s.ms);
        size_t seen = 0;
        // Counts from the start of the step each time. With a limit of 2, the third write ends the
        // wait at once.
        const auto count = [&] {
            seen = 0;
            for (size_t i = from; i < written_.size(); ++i) {
                seen += written_[i].command == s.command ? 1 : 0;
            }
            return seen;
        };
        WaitUntil(
            [&] { return count() > static_cast<size_t>(s.count) || Clock::now() >= deadline; },
            milliseconds(s.ms + 1000));
        if (count() > static_cast<size_t>(s.count)) {
            fail(std::to_string(seen) + " writes of " + Sim::CommandName(s.command) + " within " +
                 std::to_string(s.ms) + " ms" + Recent());
        }
        cursor_ = written_.size();
        Log("ok: " + s.text);
        break;
    }
    case K::ExpectIntervals: {
        std::vector<Clock::time_point> at;
        // Kept between rounds, so each write's time goes into `at` once.
        size_t scanned = cursor_;
        // The wait allows two intervals more than asked: count 3 with a longest gap of 1100 ms
        // gives 5500 ms.
        WaitUntil(
            [&] {
                for (; scanned < written_.size(); ++scanned) {
                    if (written_[scanned].command == s.command) {
                        at.push_back(written_[scanned].at);
                    }
                }
                // N intervals need N+1 writes: count 3 is done at the fourth.
                return at.size() > static_cast<size_t>(s.count);
            },
            milliseconds((s.count + 2) * s.max));
        if (at.size() <= static_cast<size_t>(s.count)) {
            fail("only " + std::to_string(at.size()) + " " + Sim::CommandName(s.command) +
                 " written" + Recent());
        }
        std::string measured;
        bool bad = false;
        for (size_t i = 1; i <= static_cast<size_t>(s.count); ++i) {
            // Fractions are cut off, so 1100.9 ms counts as 1100 and still passes a MAX of 1100.
            const long ms = static_cast<long>(
                std::chrono::duration_cast<milliseconds>(at[i] - at[i - 1]).count());
            measured += " " + std::to_string(ms);
            bad = bad || ms < s.min || ms > s.max;
        }
        if (bad) {
            fail("intervals (ms):" + measured);
        }
        cursor_ = scanned;
        Log("ok: " + s.text + " (ms:" + measured + ")");
        break;
    }
    case K::ExpectState: {
        const Sim::DeviceState& st = o_.state;
        const int actual = s.name == "sound"       ? (st.sound ? 1 : 0)
                           : s.name == "countdown" ? st.countdown
                           : s.name == "firmware"  ? st.firmware
                                                   : static_cast<int>(st.records.size());
        if (actual != s.value) {
            fail(s.name + " is " + std::to_string(actual));
        }
        Log("ok: " + s.text);
        break;
    }
    case K::ExpectIni: {
        std::string last;
        const bool ok = WaitUntil(
            [&] {
                // Built anew each round, as the program may rewrite the file meanwhile. A missing
                // key reads as "(missing)", which a scenario can also expect.
                IniFile ini(QString::fromStdString(s.name));
                last = ini.ReadString(QString::fromStdString(s.section),
                                      QString::fromStdString(s.key), QStringLiteral("(missing)"))
                           .toStdString();
                return last == s.str;
            },
            milliseconds(s.ms));
        if (!ok) {
            fail("the value is " + last);
        }
        Log("ok: " + s.text);
        break;
    }
    case K::ExpectExit:
        if (!WaitUntil([&] { return exited_; }, milliseconds(s.ms))) {
            fail("the program is still running");
        }
        if (exitCode_ != s.value) {
            fail("the program ended with " + std::to_string(exitCode_));
        }
        Log("ok: " + s.text);
        break;
    case K::Send:
        // Raw bytes come first, then a record given in the step, then a named reply, which takes
        // its values from the device's present state.
        if (!s.raw.empty()) {
            Send(s.raw, "raw");
        } else if (s.hasRecord) {
            Send(Sim::RecordReport(s.record), "StatisticsRecord");
        } else {
            Send(Sim::ReplyReport(s.reply, o_.state), Sim::ReplyName(s.reply));
        }
        break;
    case K::Set:
        // Changes the device's state and sends nothing; a later answer or reply is built from the
        // new value.
        if (s.name == "sound") {
            o_.state.sound = s.value != 0;
        } else if (s.name == "countdown") {
            o_.state.countdown = s.value;
        } else {
            o_.state.firmware = s.value;
        }
        Log(s.text);
        break;
    case K::AddRecord:
        o_.state.records.push_back(s.record);
        Log(s.text);
        break;
    case K::ClearRecords:
        o_.state.records.clear();
        Log(s.text);
        break;
    case K::Unplug:
        Unplug();
        break;
    case K::Plug:
        Plug();
        break;
    case K::Screenshot:
        Screenshot(s.name);
        break;
    case K::Click:
        Click(s.min, s.max);
        break;
    case K::Signal:
        // A reaped process id may belong to another process by now, so the signal is refused.
        if (child_ <= 0 || exited_) {
            fail("the program is not running");
        }
        kill(child_, s.value);
        Log("signal " + std::to_string(s.value) + " to the program");
        break;
    case K::Run: {
        const int rc = RunOutside(s.str, nullptr, [this] { Pump(); });
        if (rc != 0) {
            fail("the command ended with " + std::to_string(rc));
        }
        Log("ran: " + s.str);
        break;
    }
    case K::Note:
        Log("note: " + s.str);
        break;
    }
}

// Reads commands from `in` while pumping; ends at end of input or when the program ends.
bool Harness::Interactive(std::istream& in) {
    (void)in;
    // A read may end in mid-line: "unp" waits here until "lug" and the line break arrive.
    std::string pending;
    int line = 0;
    for (;;) {
        Pump();
        if (exited_) {
            return true;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Waits at most 5 ms for input, so the pump is not held up by a user who types nothing.
        const int ready = poll(&p, 1, 5);
        if (ready > 0) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                return false; // end of input
            }
            pending.append(buf, static_cast<size_t>(n));
            // One read may bring several lines; each is cut off with its line break and played in
            // turn.
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string text = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                try {
                    Sim::Step s;
                    if (Sim::ParseLine(text, ++line, s)) {
                        Run(s);
                    }
                } catch (const std::exception& e) {
                    // A wrong or failed command is reported and the session goes on, unlike in a
                    // scenario.
                    std::cerr << "hangguard-sim: " << e.what() << '\n';
                }
            }
        } else if (device_) {
            device_->WaitForWrites(taken_ + 1, milliseconds(5));
        }
    }
}

// The harness itself must run under umockdev's preload too: its own libudev sends the uevents
// and has to see the testbed. Re-executes itself once with the preload in front.
void EnsurePreload(char** argv, const std::string& preload) {
    const char* had = std::getenv("LD_PRELOAD");
    // Finds the preload in place after the restart and returns, so the restart is not repeated.
    if (had != nullptr && std::strstr(had, "libumockdev-preload") != nullptr) {
        return;
    }
    std::string value = preload;
    if (had != nullptr && *had != '\0') {
        value += std::string(" ") + had;
    }
    // The loader reads LD_PRELOAD at program start, so setting it has to be followed by an exec.
    // /proc/self/exe is the running binary, whatever argv[0] and the current folder are.
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::cerr << "hangguard-sim: can't restart under the preload: " << std::strerror(errno) << "\n";
    std::exit(kSetup);
}

// sscanf gives the number of fields it filled: "24,3,15,10,42" gives 5, while "24,3,15" gives 3
// and is refused.
bool ParseRecordOption(const std::string& v, Sim::Record& r) {
    return std::sscanf(v.c_str(), "%d,%d,%d,%d,%d", &r.year, &r.month, &r.day, &r.hour,
                       &r.minute) == 5;
}

} // namespace

// Reads the options, restarts itself under the preload if need be, parses the scenario, then plugs
// the device in, starts the program and plays the steps. The order matters: the restart runs main
// from the top again, so it comes before the log is opened or a process is started.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so it must be called once per option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "hangguard-sim: " << a << " needs a value\n";
                std::exit(kUsage);
            }
            return argv[++i];
        };
        try {
            if (a == "--program") {
                o.program = value();
            } else if (a == "--scenario") {
                o.scenario = value();
            } else if (a == "--log") {
                o.logFile = value();
            } else if (a == "--stamps") {
                o.stampsFile = value();
            } else if (a == "--artifacts") {
                o.artifacts = value();
            } else if (a == "--preload") {
                o.preload = value();
            } else if (a == "--sound") {
                o.state.sound = std::stoi(value()) != 0;
            } else if (a == "--countdown") {
                o.state.countdown = std::stoi(value());
            } else if (a == "--firmware") {
                o.state.firmware = std::stoi(value());
            } else if (a == "--record") {
                Sim::Record r{};
                if (!ParseRecordOption(value(), r)) {
                    std::cerr << "hangguard-sim: --record takes Y,M,D,h,m\n";
                    return kUsage;
                }
                o.state.records.push_back(r);
                o.recordsGiven = true;
            } else if (a == "--unplugged") {
                o.plugged = false;
            } else if (a == "--") {
                o.programArgs.assign(argv + i + 1, argv + argc);
                break;
            } else if (a == "-h" || a == "--help") {
                Usage();
                return kPassed;
            } else {
                std::cerr << "hangguard-sim: unknown option " << a << "\n";
                Usage();
                return kUsage;
            }
        } catch (const std::exception&) {
            std::cerr << "hangguard-sim: " << a << " needs a number\n";
            return kUsage;
        }
    }
    if (o.program.empty()) {
        Usage();
        return kUsage;
    }
    // Checked here, as a failed exec would show up late, as a program that ended with 127.
    if (access(o.program.c_str(), X_OK) != 0) {
        std::cerr << "hangguard-sim: " << o.program << " is not an executable\n";
        return kUsage;
    }
    // One --record is enough to replace the three defaults. The fields are year, month, day, hour
    // and minute, the year in two digits.
    if (!o.recordsGiven) {
        o.state.records = {{24, 3, 15, 10, 42}, {24, 12, 1, 0, 5}, {25, 1, 7, 23, 59}};
    }

    EnsurePreload(argv, o.preload);

    std::vector<Sim::Step> steps;
    if (!o.scenario.empty()) {
        std::ifstream in(o.scenario);
        if (!in) {
            std::cerr << "hangguard-sim: can't read " << o.scenario << "\n";
            return kUsage;
        }
        std::stringstream content;
        content << in.rdbuf();
        try {
            // The whole text is parsed before the start, so a mistake in its last line is told at
            // once.
            steps = Sim::ParseScenario(content.str());
        } catch (const Sim::ScenarioError& e) {
            std::cerr << "hangguard-sim: " << o.scenario << ": " << e.what() << "\n";
            return kUsage;
        }
    }

    // A write to a closed pipe should fail with an error, not end the simulator before it has
    // stopped the program. An ignored signal stays ignored through fork and exec, so the program
    // starts with it too.
    signal(SIGPIPE, SIG_IGN);
    const bool scripted = !o.scenario.empty();
    const std::string scenario = o.scenario;
    // Its destructor stops the program and removes the device on each way out of main below.
    std::unique_ptr<Harness> h;
    try {
        h = std::make_unique<Harness>(o);
        // Before the start, so the program finds the device when it first looks.
        if (o.plugged) {
            h->Plug();
        }
        h->StartProgram();
    } catch (const std::exception& e) {
        std::cerr << "hangguard-sim: " << e.what() << "\n";
        return kSetup;
    }

    if (!scripted) {
        std::cerr << "hangguard-sim: type commands (send KeepOnReleased, unplug, plug, ...); "
                     "end of input ends the program\n";
        // True when the program ended by itself: its exit code becomes the simulator's. At end of
        // input the program is stopped here instead.
        const bool programEnded = h->Interactive(std::cin);
        if (programEnded) {
            return h->ExitCode();
        }
        h->StopProgram();
        return kPassed;
    }

    for (const Sim::Step& s : steps) {
        try {
            // The first step that does not hold ends the scenario, as later ones build on what
            // cursor_ and the device's state have become.
            h->Run(s);
        } catch (const ExpectationFailed& e) {
            h->Log(std::string("FAILED: ") + e.what());
            std::cerr << "hangguard-sim: " << scenario << ": FAILED: " << e.what() << "\n";
            return kExpectationFailed;
        } catch (const std::exception& e) {
            std::cerr << "hangguard-sim: " << scenario << ": " << e.what() << "\n";
            return kSetup;
        }
    }
    h->Log("scenario passed: " + scenario);
    return kPassed;
}
