#pragma once
// Waiting in a window test until something the window does shows. Qt Test's
// own QTRY_ macros log a failure to Qt Test and return, which under
// GoogleTest ends the test as passed; these wait the same way, handling the
// window's events meanwhile, and fail the GoogleTest test when the time is
// up. They return from the test on failure, as ASSERT_ does.

#include <gtest/gtest.h>

#include <QTest>

namespace zel::test {

// How long a window test waits when it names no time: as Qt Test does.
inline constexpr int kSoonMs = 5000;

} // namespace zel::test

#define ASSERT_SOON_WITHIN(condition, timeoutMs)                                                                   \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs)))                      \
        << "not within " << (timeoutMs) << " ms: " #condition

#define ASSERT_SOON(condition) ASSERT_SOON_WITHIN(condition, ::zel::test::kSoonMs)

// Waits until `actual` equals `expected`, then asserts it, so a failure
// shows both values.
#define ASSERT_SOON_EQ_WITHIN(actual, expected, timeoutMs)                                                         \
    do {                                                                                                           \
        if (!QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs))) {                             \
            ASSERT_EQ(actual, expected) << "not within " << (timeoutMs) << " ms";                                  \
        }                                                                                                          \
    } while (false)

#define ASSERT_SOON_EQ(actual, expected) ASSERT_SOON_EQ_WITHIN(actual, expected, ::zel::test::kSoonMs)
