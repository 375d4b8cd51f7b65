#include "workspace/RoomListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

Room room(const char *id, const char *name = nullptr)
{
    Room made;
    made.id = QString::fromUtf8(id);
    made.name = QString::fromUtf8(name ? name : id);
    return made;
}

QStringList ids(const RoomListModel &model)
{
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row) {
        listed.append(model.data(model.index(row), RoomListModel::IdRole).toString());
    }
    return listed;
}

QList<Room> manyRooms(int count)
{
    QList<Room> rooms;
    for (int number = 0; number < count; ++number) {
        rooms.append(room(QStringLiteral("room-%1").arg(number).toUtf8().constData()));
    }
    return rooms;
}

// Holds every row by persistent index, applies the change, and checks that
// the list reads as the change says and each index still names its own
// room (or, for a room that went, none).
void expectPersistentIndexesFollow(RoomListModel &model, const QList<Room> &changed)
{
    QList<QPair<QString, QPersistentModelIndex>> held;
    for (int row = 0; row < model.rowCount(); ++row) {
        held.append({model.rooms().at(row).id, QPersistentModelIndex(model.index(row))});
    }
    model.setRooms(changed);
    EXPECT_EQ(model.rooms(), changed);
    QStringList expected;
    for (const Room &entry : changed) {
        expected.append(entry.id);
    }
    EXPECT_EQ(ids(model), expected);
    for (const auto &[id, index] : held) {
        if (expected.contains(id)) {
            ASSERT_TRUE(index.isValid()) << id.toStdString();
            EXPECT_EQ(index.data(RoomListModel::IdRole).toString(), id);
        } else {
            EXPECT_FALSE(index.isValid()) << id.toStdString();
        }
    }
}

// A change to a large list, and how views should hear of its new order.
struct Reorder
{
    const char *name;
    std::function<QList<Room>(QList<Room>)> change;
    qsizetype layoutChanges;
    qsizetype moves;
};

} // namespace

// Every change reaches views as row operations that the model tester checks
// for consistency; none resets the list.
TEST(RoomListModel, ReachesAnyNewListRowByRowWithoutAReset)
{
    const QList<QList<Room>> steps = {
        {room("a"), room("b"), room("c")},
        {room("c"), room("a"), room("b")},
        {room("a"), room("x"), room("b")},
        {room("b", "renamed"), room("a")},
        {},
        {room("d"), room("e")},
        {room("e"), room("d"), room("d")},
    };
    RoomListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (const QList<Room> &step : steps) {
        EXPECT_TRUE(model.setRooms(step));
        EXPECT_EQ(model.rooms(), step);
        QStringList expected;
        for (const Room &entry : step) {
            expected.append(entry.id);
        }
        EXPECT_EQ(ids(model), expected);
    }
    EXPECT_EQ(resets.count(), 0);
}

TEST(RoomListModel, ChangesOnlyTheRowsThatChanged)
{
    RoomListModel model;
    model.setRooms({room("a"), room("b"), room("c")});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    model.setRooms({room("a"), room("b", "Bee"), room("c")});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(inserted.count() + removed.count() + moved.count(), 0);
    EXPECT_FALSE(model.setRooms(model.rooms()));
    EXPECT_EQ(changed.count(), 1);
}

// Views that hold rows (selections, the delegate under the pointer) keep
// them: after any change each persistent index still names its own room, and
// one left for a removed room is invalid.
TEST(RoomListModel, PersistentIndexesFollowTheirRoomsThroughLargeChanges)
{
    const QList<Reorder> changes = {
        {"reversed",
         [](QList<Room> rooms) {
             std::reverse(rooms.begin(), rooms.end());
             return rooms;
         },
         1, 0},
        {"shuffled",
         [](QList<Room> rooms) {
             std::shuffle(rooms.begin(), rooms.end(), std::mt19937(7));
             return rooms;
         },
         1, 0},
        {"one room down by forty",
         [](QList<Room> rooms) {
             rooms.move(10, 50);
             return rooms;
         },
         0, 1},
        {"two rooms up to the top",
         [](QList<Room> rooms) {
             rooms.move(300, 0);
             rooms.move(450, 1);
             return rooms;
         },
         0, 2},
        {"sorted, some gone, some new, one renamed",
         [](QList<Room> rooms) {
             std::sort(rooms.begin(), rooms.end(), [](const Room &a, const Room &b) { return a.id < b.id; });
             rooms.remove(100, 20);
             rooms.removeAt(3);
             rooms.insert(40, room("new-1"));
             rooms.insert(41, room("new-2"));
             rooms.append(room("new-3"));
             rooms[7].name = QStringLiteral("Renamed");
             return rooms;
         },
         1, 0},
    };
    for (const Reorder &reorder : changes) {
        SCOPED_TRACE(reorder.name);
        RoomListModel model;
        model.setRooms(manyRooms(500));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy layoutChanges(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        expectPersistentIndexesFollow(model, reorder.change(model.rooms()));
        EXPECT_EQ(layoutChanges.count(), reorder.layoutChanges);
        EXPECT_EQ(moves.count(), reorder.moves);
        EXPECT_EQ(resets.count(), 0);
    }
}

// Random mixes of a few moves, removals, insertions and renames, as presence
// and room edits make them, each checked the same way.
TEST(RoomListModel, PersistentIndexesFollowTheirRoomsThroughSmallChanges)
{
    std::mt19937 random(11);
    const auto below = [&random](qsizetype bound) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, bound - 1)(random));
    };
    RoomListModel model;
    model.setRooms(manyRooms(40));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int added = 0;
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        QList<Room> changed = model.rooms();
        for (int edit = int(below(6)); edit >= 0; --edit) {
            switch (below(4)) {
            case 0: changed.move(below(changed.size()), below(changed.size())); break;
            case 1:
                if (changed.size() > 1) {
                    changed.removeAt(below(changed.size()));
                }
                break;
            case 2:
                changed.insert(below(changed.size() + 1),
                               room(QStringLiteral("added-%1").arg(++added).toUtf8().constData()));
                break;
            default: changed[below(changed.size())].name = QStringLiteral("Renamed %1").arg(step); break;
            }
        }
        expectPersistentIndexesFollow(model, changed);
    }
}

// A reorder a view can follow row by row moves only the rooms out of place,
// and only a room whose fields changed reads as changed.
TEST(RoomListModel, MovesOnlyTheRoomsOutOfPlace)
{
    RoomListModel model;
    model.setRooms({room("a"), room("b"), room("c"), room("d"), room("e")});
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layoutChanges(&model, &QAbstractItemModel::layoutChanged);

    model.setRooms({room("b"), room("c"), room("d"), room("a", "Ay"), room("e")});
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(moves.first().at(1).toInt(), 0);
    EXPECT_EQ(moves.first().at(4).toInt(), 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 3);
    EXPECT_EQ(layoutChanges.count(), 0);
}
