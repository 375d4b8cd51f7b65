/*
 * Tests presence state at two stages: turning a JSON payload into a snapshot of rooms and people,
 * and holding the latest snapshot in a store. The parsing tests compare whole snapshots, so one
 * stray field fails them. The store tests attach signal spies before the first change and check
 * running totals, so each expected count depends on the calls above it.
 */
#include "workspace/PresenceStore.h"
#include "workspace/PresenceEvents.h"
#include "workspace/PresenceTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Snapshot = PresenceStore::Snapshot;
using Person = PresenceStore::Person;

// Holds no value when the payload is refused. Text that is not valid JSON reaches the reader as an
// empty object, because payloadJson drops parse errors, so a typo in a literal reads as `{}`.
std::optional<Snapshot> snapshot(const char *json)
{
    return PresenceEvents::read<Snapshot>(payloadJson(json));
}

TEST(PresenceSnapshot, ReadsRoomsAndPeople)
{
    EXPECT_EQ(snapshot("{}"), Snapshot {});
    EXPECT_EQ(snapshot(R"({"rooms":null,"people":null})"), Snapshot {});
    const PresenceStore::Occupants rooms {{QStringLiteral("r1"), {QStringLiteral("b"), QStringLiteral("a")}},
                                          {QStringLiteral("r2"), {}}};
    EXPECT_EQ(snapshot(R"({"rooms":{"r1":["b","a"],"r2":[]}})"), (Snapshot {rooms, {}}));
    // A missing name and a null name both leave the person at its defaults, and the person stays
    // listed.
    EXPECT_EQ(snapshot(R"({"people":{"a":{"name":"Ann","avatarKey":"k/a.png"},"b":{},"c":{"name":null}}})"),
              (Snapshot {{},
                         {{QStringLiteral("a"), Person {QStringLiteral("Ann"), QStringLiteral("k/a.png")}},
                          {QStringLiteral("b"), Person {}},
                          {QStringLiteral("c"), Person {}}}}));
}

TEST(PresenceSnapshot, OneBadEntryFailsTheWholeSnapshot)
{
    // Each entry holds one value of the wrong type. The fifth pairs valid rooms with a bad person,
    // so it shows that the good half is not kept. The sixth fails on a number where null would
    // pass.
    const char *const invalid[] = {
        R"({"rooms":{"r1":"a"}})",
        R"({"rooms":{"r1":[1]}})",
        R"({"rooms":{"r1":null}})",
        R"({"rooms":["r1"]})",
        R"({"rooms":{"r1":["a"]},"people":{"a":"Ann"}})",
        R"({"people":{"a":{"name":5}}})",
        "[]",
    };
    for (const char *json : invalid) {
        EXPECT_FALSE(snapshot(json).has_value()) << json;
    }
}

TEST(PresenceStore, ASnapshotReplacesEverythingAndOnlyChangesNotify)
{
    PresenceStore store;
    QSignalSpy occupantsChanged(&store, &PresenceStore::occupantsChanged);
    QSignalSpy peopleChanged(&store, &PresenceStore::peopleChanged);
    const Snapshot first {
        {{QStringLiteral("r1"), {QStringLiteral("a")}}, {QStringLiteral("r2"), {QStringLiteral("b")}}},
        {{QStringLiteral("a"), Person {QStringLiteral("Ann"), {}}}}};
    store.apply(first);
    store.apply(first);
    EXPECT_EQ(occupantsChanged.count(), 1);
    EXPECT_EQ(peopleChanged.count(), 1);

    // The rooms are equal and the people go from one to none, so only the people count rises.
    store.apply({first.rooms, {}});
    EXPECT_EQ(occupantsChanged.count(), 1);
    EXPECT_EQ(peopleChanged.count(), 2);

    store.apply({{{QStringLiteral("r1"), {QStringLiteral("a")}}}, {}});
    EXPECT_EQ(store.occupants().keys(), QStringList {QStringLiteral("r1")}) << "a room left out is gone, not empty";
    EXPECT_EQ(occupantsChanged.count(), 2);

    // The first clear drops the remaining room; the second finds nothing to change. People were
    // already empty, so their count stays at 2.
    store.clear();
    store.clear();
    EXPECT_TRUE(store.occupants().isEmpty());
    EXPECT_EQ(occupantsChanged.count(), 3);
    EXPECT_EQ(peopleChanged.count(), 2);
}

TEST(PresenceStore, KnowsWhenTheLastSnapshotCameUntilCleared)
{
    PresenceStore store;
    EXPECT_FALSE(store.lastSnapshotAt().isValid());
    const QDateTime morning(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC);
    store.apply({}, morning);
    EXPECT_EQ(store.lastSnapshotAt(), morning) << "an empty snapshot is a snapshot too";
    store.apply({}, morning.addSecs(5));
    EXPECT_EQ(store.lastSnapshotAt(), morning.addSecs(5));
    store.clear();
    EXPECT_FALSE(store.lastSnapshotAt().isValid());
}

TEST(PresenceStore, DisplayNamePrefersTheCallersNamesThenTheServices)
{
    PresenceStore store;
    store.setPeople({{QStringLiteral("a"), Person {QStringLiteral("Ann"), {}}},
                     {QStringLiteral("b"), Person {QString(), {}}},
                     {QStringLiteral("c"), Person {QStringLiteral("Cat"), {}}},
                     {QStringLiteral("s"), Person {QStringLiteral("  "), {}}},
                     {QStringLiteral("guest_2"), Person {QStringLiteral("Gus"), {}}}});
    const QMap<QString, QString> members {{QStringLiteral("a"), QStringLiteral("Ann Member")},
                                          {QStringLiteral("b"), QString()},
                                          {QStringLiteral("c"), QString()}};
    // An empty name falls through to the next source: `c` skips the caller's empty entry and gets
    // "Cat", while `b` is empty in both and ends at "Unknown". Blanks count as a name, as `s`
    // shows. The guest label applies only when no name was found, so `guest_2` stays "Gus", and
    // its prefix is case-sensitive.
    const std::pair<const char *, const char *> cases[] = {
        {"a", "Ann Member"},  {"b", "Unknown"},   {"c", "Cat"},           {"s", "  "},
        {"guest_1", "Guest"}, {"guest_2", "Gus"}, {"Guest_1", "Unknown"}, {"nobody", "Unknown"},
    };
    for (const auto &[userId, expected] : cases) {
        const QString name
            = store.displayName(QString::fromUtf8(userId), members, QStringLiteral("Guest"), QStringLiteral("Unknown"));
        EXPECT_EQ(name, QString::fromUtf8(expected)) << userId;
    }
}

} // namespace
