#pragma once

#include "links/DeepLinkFailure.h"

#include <QString>

#include <exception>
#include <optional>

class Localization;

// The workspace window's refusal tables: what a failed request turns into
// for the dialog that asked. A failure that is no APIError has no status.
namespace WorkspaceErrorTexts {

enum class Creation { room, workspace };

DeepLinkFailure linkFailure(std::exception_ptr error);
QString creationError(Creation creation, std::exception_ptr error, const Localization &localization);
QString roomSaveErrorKey(std::optional<int> status);
QString roomDeleteErrorKey(std::optional<int> status);
// The status of an APIError, none for any other failure.
std::optional<int> statusOf(std::exception_ptr error);

} // namespace WorkspaceErrorTexts
