#include "platform/linux/UdevHandle.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A descriptor number that a handle has closed is soon the number of another file: a second
// close would close that one. So after each step the numbers still held are open, and the
// others closed.
TEST(UniqueFd, EachDescriptorIsClosedOnceWhicheverWayItsOwnerEnds) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int a = ends[0];
    const int b = ends[1];
    {
        UniqueFd first(a);
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), a);
        { UniqueFd gone(std::move(moved)); }
        EXPECT_FALSE(IsOpen(a)) << "the last owner did not close it";
        // `first` and `moved` still go out of scope here: neither may close a again.
        const int reused = ::dup(b);
        ASSERT_EQ(reused, a) << "the lowest free number is taken again";
        first = UniqueFd();
        moved.reset();
        EXPECT_TRUE(IsOpen(reused)) << "a moved-from handle closed a number it no longer owns";
        ::close(reused);
    }
    {
        UniqueFd kept(b);
        UniqueFd other;
        int more[2];
        ASSERT_EQ(::pipe2(more, O_CLOEXEC), 0);
        other.reset(more[0]);
        ::close(more[1]);
        // Moving over a held descriptor closes that one and keeps the moved one.
        other = std::move(kept);
        EXPECT_FALSE(IsOpen(more[0]));
        EXPECT_TRUE(IsOpen(b));
        // Given away: the handle forgets it and the taker closes it.
        const int taken = other.release();
        EXPECT_EQ(taken, b);
        EXPECT_FALSE(other.valid());
        EXPECT_EQ(other.Close(), 0) << "nothing held, nothing to close";
        UniqueFd again(taken);
        EXPECT_EQ(again.Close(), 0);
        EXPECT_FALSE(IsOpen(taken));
        EXPECT_FALSE(again.valid());
    }
}

// Each handle drops its one reference, once, however it is moved.
TEST(UdevPtr, AMovedHandleDropsItsOneReferenceOnce) {
    udev* context = udev_new();
    ASSERT_NE(context, nullptr);
    udev_ref(context); // the test's own reference
    {
        UdevPtr<udev> first(context);
        UdevPtr<udev> moved(std::move(first));
        UdevPtr<udev> assigned;
        assigned = std::move(moved);
    }
    // udev_unref gives the object back while references remain, null once it is freed: the
    // test's reference is then the only one left.
    EXPECT_EQ(udev_unref(context), nullptr) << "the handles did not drop their reference";
}

} // namespace
