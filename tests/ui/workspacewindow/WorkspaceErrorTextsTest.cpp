/*
 * Checks how failures of opening a room link, creating a room or workspace, saving a room's
 * settings and deleting a room turn into the texts a user reads. Each test walks a table of
 * failures, passes them as exception pointers to the WorkspaceErrorTexts functions, and compares
 * the result with the English text looked up by key, or with the key itself. Two kinds of failure
 * run through the tables: service errors carrying a status, and one exception that carries none.
 */
#include "ui/workspacewindow/WorkspaceErrorTexts.h"
#include "foundation/Localization.h"
#include "service/APIError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The functions under test take a std::exception_ptr, so the error is wrapped without being thrown
// here. The default message differs from the localized texts the tables expect, so a result that
// passed the service's words through for 403, say, would fail the comparison.
std::exception_ptr apiError(int status, const char *message = "The service said no.")
{
    return std::make_exception_ptr(APIError(status, QString::fromUtf8(message)));
}

// Not an APIError, so it has no status to read: it stands for an answer that could not be
// understood.
const std::exception_ptr kUndecodable = std::make_exception_ptr(std::runtime_error("not the expected JSON"));

TEST(WorkspaceErrorTexts, ARoomLinkThatCannotBeOpened)
{
    const Localization l(AppLanguage::en);
    const auto text = [&](const char *key) { return l.text(QString::fromUtf8(key)); };
    struct Case
    {
        std::exception_ptr error;
        QString text;
    };
    // Statuses 401, 403 and 404 have their own texts, and the other nonzero ones share a generic
    // text with the number filled in. Status 0 shows the error's own message unchanged, and an
    // error without a status gets a fixed text.
    const Case cases[] = {
        {apiError(401), text("workspace.joinByLink.errorSignIn")},
        {apiError(403), text("workspace.joinByLink.errorNoAccess")},
        {apiError(404), text("workspace.joinByLink.errorNotFound")},
        {apiError(409), l.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QStringLiteral("409")})},
        {apiError(400), l.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QStringLiteral("400")})},
        {apiError(500), l.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QStringLiteral("500")})},
        {apiError(0, "Could not reach the service."), QStringLiteral("Could not reach the service.")},
        {kUndecodable, text("workspace.joinByLink.errorOpenFailed")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WorkspaceErrorTexts::linkFailure(c.error).text(l), c.text);
    }
    // The table builds its expected generic text with the same format call, so it would still
    // match if the text had no place for the number. This checks that 500 really appears in it.
    EXPECT_TRUE(l.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QStringLiteral("500")})
                    .contains(QStringLiteral("500")));
}

TEST(WorkspaceErrorTexts, ARefusedCreation)
{
    const Localization l(AppLanguage::en);
    using Creation = WorkspaceErrorTexts::Creation;
    struct Case
    {
        std::exception_ptr error;
        const char *roomKey; // none: the text stands as given
        const char *workspaceKey;
        QString text;
    };
    const QString s401 = QStringLiteral("401");
    // Statuses 400 and 409 blame the slug, in words that differ between room and workspace. Status
    // 0 has no keys, so both kinds must return the given message.
    const Case cases[] = {
        {apiError(400), "workspace.createRoom.errorSlugInvalid", "workspace.createWorkspace.errorSlugInvalid", {}},
        {apiError(409), "workspace.createRoom.errorSlugTaken", "workspace.createWorkspace.errorSlugTaken", {}},
        {apiError(0, "No answer."), nullptr, nullptr, QStringLiteral("No answer.")},
    };
    for (const Case &c : cases) {
        const QString room = c.roomKey ? l.text(QString::fromUtf8(c.roomKey)) : c.text;
        const QString workspace = c.workspaceKey ? l.text(QString::fromUtf8(c.workspaceKey)) : c.text;
        EXPECT_EQ(WorkspaceErrorTexts::creationError(Creation::room, c.error, l), room);
        EXPECT_EQ(WorkspaceErrorTexts::creationError(Creation::workspace, c.error, l), workspace);
    }
    // Statuses without a text of their own for creation. Here 401, 403 and 404 are generic too,
    // unlike for a room link.
    for (int status : {401, 403, 404, 500}) {
        const QList<FormatArgument> number {QString::number(status)};
        EXPECT_EQ(WorkspaceErrorTexts::creationError(Creation::room, apiError(status), l),
                  l.format(QStringLiteral("workspace.createRoom.errorGeneric"), number));
        EXPECT_EQ(WorkspaceErrorTexts::creationError(Creation::workspace, apiError(status), l),
                  l.format(QStringLiteral("workspace.createWorkspace.errorGeneric"), number));
    }
    EXPECT_TRUE(WorkspaceErrorTexts::creationError(Creation::room, apiError(401), l).contains(s401));
    // A percent sign left in the result would be a placeholder that was not filled, which could
    // happen here because there is no status to put in.
    EXPECT_FALSE(WorkspaceErrorTexts::creationError(Creation::room, kUndecodable, l).contains(QStringLiteral("%")));
}

TEST(WorkspaceErrorTexts, RoomSaveAndDeleteRefusals)
{
    struct Case
    {
        // Empty when the failure had no status at all, which is a different input from status 0.
        std::optional<int> status;
        const char *saveKey;
        const char *deleteKey;
    };
    // Saving and deleting read the same status differently: 404 is generic for a save but means
    // the room is gone for a delete, and 400 is the reverse, a slug problem for a save and generic
    // for a delete.
    const Case cases[] = {
        {400, "workspace.roomSettings.errorSlugInvalid", "workspace.deleteRoom.errorGeneric"},
        {403, "workspace.roomSettings.errorForbidden", "workspace.deleteRoom.errorForbidden"},
        {404, "workspace.roomSettings.errorGeneric", "workspace.deleteRoom.errorGone"},
        {409, "workspace.roomSettings.errorSlugTaken", "workspace.deleteRoom.errorInUse"},
        {500, "workspace.roomSettings.errorGeneric", "workspace.deleteRoom.errorGeneric"},
        {0, "workspace.roomSettings.errorGeneric", "workspace.deleteRoom.errorGeneric"},
        {std::nullopt, "workspace.roomSettings.errorGeneric", "workspace.deleteRoom.errorGeneric"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WorkspaceErrorTexts::roomSaveErrorKey(c.status), QString::fromUtf8(c.saveKey));
        EXPECT_EQ(WorkspaceErrorTexts::roomDeleteErrorKey(c.status), QString::fromUtf8(c.deleteKey));
    }
    // The step that feeds the two key functions: a service error gives its status, other
    // exceptions an empty optional.
    EXPECT_EQ(WorkspaceErrorTexts::statusOf(apiError(409)), 409);
    EXPECT_EQ(WorkspaceErrorTexts::statusOf(kUndecodable), std::nullopt);
}

} // namespace
