#pragma once

#include <QString>

class Localization;

// Why a deep link or a pasted link could not be followed, with its sentence
// for the user.
struct DeepLinkFailure
{
    enum class Kind {
        status, // the service refused with a status that has no text of its own
        message, // no answer came; the request error's own message is the text
        signInRequired,
        noAccess,
        notFound,
        instantNotFound,
        notARoomLink,
        alreadyInCall,
        couldNotOpen,
    };

    Kind kind = Kind::couldNotOpen;
    int statusCode = 0;
    QString messageText;

    static DeepLinkFailure status(int statusCode) { return {Kind::status, statusCode, {}}; }
    static DeepLinkFailure message(QString text) { return {Kind::message, 0, std::move(text)}; }
    static DeepLinkFailure of(Kind kind) { return {kind, 0, {}}; }

    QString text(const Localization &localization) const;

    bool operator==(const DeepLinkFailure &) const = default;
};
