// A ping host going unreachable and coming back is logged on the change only.
#include "core/ping/ReachabilityLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(ReachabilityLog, ChangesOnlyPerHost) {
    struct Step {
        const char* host;
        bool reached;
        const char* line; // expected new line, or null
    } steps[] = {
        {"a.example", true, nullptr},
        {"a.example", false, "host a.example unreachable"},
        {"a.example", false, nullptr},
        {"a.example", false, nullptr},
        {"a.example", true, "host a.example reachable again"},
        {"a.example", true, nullptr},
        {"a.example", false, "host a.example unreachable"},
        // Another host starts afresh: its first success is no "again".
        {"b.example", true, nullptr},
        {"b.example", false, "host b.example unreachable"},
    };
    LogCapture log;
    ReachabilityLog reach;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.host) + (s.reached ? " reached" : " failed"));
        const size_t before = log.lines.size();
        reach.Checked(QString::fromLatin1(s.host), s.reached);
        if (s.line == nullptr) {
            EXPECT_EQ(log.lines.size(), before) << log.Dump().toStdString();
        } else {
            ASSERT_EQ(log.lines.size(), before + 1);
            EXPECT_EQ(log.lines.back().category, QStringLiteral("hangguard.ping"));
            EXPECT_EQ(log.lines.back().text, QString::fromLatin1(s.line));
        }
    }
}
