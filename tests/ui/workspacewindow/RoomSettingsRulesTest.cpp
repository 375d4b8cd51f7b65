/*
 * Checks when room settings may be saved: the name or the slug must differ from the room's current
 * one, and neither may be blank.
 */
#include "ui/workspacewindow/RoomSettingsModel.h"

#include <gtest/gtest.h>

namespace {

TEST(RoomSettingsModel, CanSaveOnlyARealChangeWithBothFieldsFilled)
{
    Room current;
    current.id = QStringLiteral("R1");
    current.name = QStringLiteral("Lobby");
    current.slug = QStringLiteral("lobby");
    struct Case
    {
        const char *name;
        const char *slug;
        bool canSave;
    };
    // Spaces and tabs at the ends do not count, so "  Lobby\t" equals "Lobby" and there is nothing
    // to save. A line break does count, so "Lobby\n" is a change.
    const Case cases[] = {
        {"Lobby", "lobby", false},       {"  Lobby\t", " lobby ", false}, {"Front desk", "lobby", true},
        {" Front desk ", "lobby", true}, {"Lobby", "front", true},        {"", "front", false},
        {"   ", "front", false},         {"Front desk", "", false},       {"Front desk", " \t ", false},
        {"Lobby\n", "lobby", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoomSettingsModel::canSave(QString::fromUtf8(c.name), QString::fromUtf8(c.slug), current), c.canSave)
            << '"' << c.name << "\" \"" << c.slug << '"';
    }
}

} // namespace
