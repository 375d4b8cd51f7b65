#pragma once

#include <QString>

#include <exception>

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
    // What a failed look-up of a link's room stands for: the service's
    // refusal by its status, no answer by the request's own message,
    // anything else as "could not open".
    static DeepLinkFailure from(const std::exception &error, bool isInstantRoom = false);

    QString text(const Localization &localization) const;

    bool operator==(const DeepLinkFailure &) const = default;
};
