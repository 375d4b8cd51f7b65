#include "workspace/RoomListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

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
