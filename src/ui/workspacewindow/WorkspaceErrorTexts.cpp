/*
 * Turns caught exceptions and HTTP statuses into what the workspace dialogs show. An exception_ptr
 * is rethrown locally to learn its type, so callers must pass one that holds an exception.
 * creationError() gives finished text, while the two room functions give only a localization key
 * for the caller to look up.
 */
#include "ui/workspacewindow/WorkspaceErrorTexts.h"

#include "foundation/Localization.h"
#include "service/APIError.h"

namespace {

// Returns a copy, so the result outlives the rethrown exception. Other types give nullopt instead
// of escaping.
std::optional<APIError> apiErrorOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<int> WorkspaceErrorTexts::statusOf(std::exception_ptr error)
{
    const std::optional<APIError> apiError = apiErrorOf(error);
    return apiError ? std::optional(apiError->status()) : std::nullopt;
}

DeepLinkFailure WorkspaceErrorTexts::linkFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return DeepLinkFailure::from(failure);
    } catch (...) {
        // Only a thrown object outside std::exception gets here; it has nothing to derive a
        // failure from.
        return DeepLinkFailure::of(DeepLinkFailure::Kind::couldNotOpen);
    }
}

QString WorkspaceErrorTexts::creationError(Creation creation, std::exception_ptr error,
                                           const Localization &localization)
{
    const bool room = creation == Creation::room;
    const QString generic = room ? QStringLiteral("workspace.createRoom.errorGeneric")
                                 : QStringLiteral("workspace.createWorkspace.errorGeneric");
    const std::optional<APIError> apiError = apiErrorOf(error);
    if (!apiError) {
        // The stores turn every other failure into a status-0 APIError.
        return localization.format(generic, {QStringLiteral("0")});
    }
    switch (apiError->status()) {
    // Status 0 carries its own message, so it is shown unchanged, without a translation key.
    case 0: return apiError->message();
    case 400:
        return localization.text(room ? QStringLiteral("workspace.createRoom.errorSlugInvalid")
                                      : QStringLiteral("workspace.createWorkspace.errorSlugInvalid"));
    case 409:
        return localization.text(room ? QStringLiteral("workspace.createRoom.errorSlugTaken")
                                      : QStringLiteral("workspace.createWorkspace.errorSlugTaken"));
    // Other statuses appear as a number in the generic text: 500 is passed in as "500".
    default: return localization.format(generic, {QString::number(apiError->status())});
    }
}

QString WorkspaceErrorTexts::roomSaveErrorKey(std::optional<int> status)
{
    // No status is treated as 0, which matches no case and so ends in the generic key.
    switch (status.value_or(0)) {
    case 400: return QStringLiteral("workspace.roomSettings.errorSlugInvalid");
    case 403: return QStringLiteral("workspace.roomSettings.errorForbidden");
    case 409: return QStringLiteral("workspace.roomSettings.errorSlugTaken");
    default: return QStringLiteral("workspace.roomSettings.errorGeneric");
    }
}

QString WorkspaceErrorTexts::roomDeleteErrorKey(std::optional<int> status)
{
    // A 404 has its own text here, unlike in roomSaveErrorKey(), where it falls to the generic
    // one.
    switch (status.value_or(0)) {
    case 403: return QStringLiteral("workspace.deleteRoom.errorForbidden");
    case 404: return QStringLiteral("workspace.deleteRoom.errorGone");
    case 409: return QStringLiteral("workspace.deleteRoom.errorInUse");
    default: return QStringLiteral("workspace.deleteRoom.errorGeneric");
    }
}
