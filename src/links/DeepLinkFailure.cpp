/*
 * Maps a failed look-up to a kind, and a kind to a sentence. from() sorts an exception by type and
 * then by status. text() words the result later: message brings its own text, status puts its
 * number into a sentence, and the other kinds go through keyOf() to a fixed string key.
 */
#include "links/DeepLinkFailure.h"

#include "foundation/Localization.h"
#include "service/APIError.h"

namespace {

QString keyOf(DeepLinkFailure::Kind kind)
{
    using Kind = DeepLinkFailure::Kind;
    switch (kind) {
    case Kind::signInRequired: return QStringLiteral("workspace.joinByLink.errorSignIn");
    case Kind::noAccess: return QStringLiteral("workspace.joinByLink.errorNoAccess");
    case Kind::notFound: return QStringLiteral("workspace.joinByLink.errorNotFound");
    case Kind::instantNotFound: return QStringLiteral("workspace.joinByLink.errorNotFoundInstant");
    case Kind::notARoomLink: return QStringLiteral("workspace.joinByLink.errorNotLink");
    case Kind::alreadyInCall: return QStringLiteral("workspace.joinByLink.errorAlreadyInCall");
    // text() words the first two itself, so of these only couldNotOpen comes here from it. With no
    // default, a compiler can warn about a kind left out.
    case Kind::status:
    case Kind::message:
    case Kind::couldNotOpen: break;
    }
    return QStringLiteral("workspace.joinByLink.errorOpenFailed");
}

} // namespace

QString DeepLinkFailure::text(const Localization &localization) const
{
    switch (kind) {
    case Kind::message: return messageText;
    case Kind::status:
        return localization.format(QStringLiteral("workspace.joinByLink.errorGeneric"), {QString::number(statusCode)});
    default: return localization.text(keyOf(kind));
    }
}

DeepLinkFailure DeepLinkFailure::from(const std::exception &error, bool isInstantRoom)
{
    const auto *apiError = dynamic_cast<const APIError *>(&error);
    if (!apiError) {
        return of(Kind::couldNotOpen);
    }
    switch (apiError->status()) {
    // Status 0 means no answer came, so there is no code to show.
    case 0: return message(apiError->message());
    case 401: return of(Kind::signInRequired);
    case 403: return of(Kind::noAccess);
    case 404: return of(isInstantRoom ? Kind::instantNotFound : Kind::notFound);
    default: return status(apiError->status());
    }
}
