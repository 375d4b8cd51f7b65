/*
 * Checks that a guard runs an action at once outside a call, and during one keeps it until
 * confirm() runs it or cancel() drops it. The actions only write to a local list or counter, so a
 * test can tell what ran and how often. At most one action is held, and hasPending() tells whether
 * there is one.
 */
#include "ui/workspacewindow/NavigationGuard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(NavigationGuard, HoldsDuringACallAndRunsAtOnceOutsideOne)
{
    struct Case
    {
        const char *name;
        bool inCallWhenAsked;
        std::function<void(NavigationGuard &)> answer; // none: not answered
        QStringList ran;
    };
    const Case cases[] = {
        {"outside a call", false, nullptr, {QStringLiteral("first")}},
        {"held", true, nullptr, {}},
        {"cancel drops it", true, [](NavigationGuard &g) { g.cancel(); }, {}},
        {"confirm runs it", true, [](NavigationGuard &g) { g.confirm(); }, {QStringLiteral("first")}},
        {"confirm twice runs it once",
         true,
         [](NavigationGuard &g) {
             g.confirm();
             g.confirm();
         },
         {QStringLiteral("first")}},
    };
    for (const Case &c : cases) {
        NavigationGuard guard;
        QStringList ran;
        guard.request(c.inCallWhenAsked, [&ran] { ran.append(QStringLiteral("first")); });
        EXPECT_EQ(guard.hasPending(), c.inCallWhenAsked) << c.name;
        if (c.answer) {
            c.answer(guard);
            EXPECT_FALSE(guard.hasPending()) << c.name;
        }
        EXPECT_EQ(ran, c.ran) << c.name;
    }
}

TEST(NavigationGuard, ALaterActionReplacesTheHeldOne)
{
    NavigationGuard guard;
    QSignalSpy pending(&guard, &NavigationGuard::hasPendingChanged);
    QStringList ran;
    guard.request(true, [&ran] { ran.append(QStringLiteral("switch")); });
    guard.request(true, [&ran] { ran.append(QStringLiteral("sign out")); });
    // Holding the first action changes hasPending() once; replacing it leaves the value true, so
    // the next signal comes only when confirm() empties the guard.
    EXPECT_EQ(pending.count(), 1);
    // The call has ended meanwhile: the held action runs all the same.
    guard.confirm();
    EXPECT_EQ(ran, QStringList {QStringLiteral("sign out")});
    EXPECT_EQ(pending.count(), 2);
}

TEST(NavigationGuard, AnActionThatAsksAgainIsHeldAfresh)
{
    NavigationGuard guard;
    int runs = 0;
    guard.request(true, [&] {
        ++runs;
        // Asked from inside the action that confirm() is running, this one must be neither wiped
        // when confirm() returns nor run with it: a count of 11 instead of 1 would mean that it
        // ran too.
        guard.request(true, [&runs] { runs += 10; });
    });
    guard.confirm();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(guard.hasPending());
}

} // namespace
