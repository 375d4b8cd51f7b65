#pragma once

#include "PlayedMedia.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

class MediaServerDouble;

// The two people of one benchmarked call, "alice" and "bob", by one client.
// Each sends a 640×360 camera and a steady tone, and records what it
// receives of the other (PlayedMedia) from the moment it joins.
class BenchedCall
{
public:
    virtual ~BenchedCall() = default;

    // When both people were told they could not join (milliseconds since
    // the epoch), and what the later of the two was told.
    struct GaveUp
    {
        qint64 at = 0;
        QString how;
    };

    // Readies both people on the double, neither joined yet, trusting this
    // authority's certificates for TURN servers besides the system's; false
    // (with the reason on standard error) when the client cannot run here.
    virtual bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) = 0;
    // Both start to join at one moment, which it returns (milliseconds
    // since the epoch); each person's record notes when they did.
    virtual qint64 join() = 0;
    // Whether each has decoded the other's video and heard their sound.
    virtual bool playing() = 0;
    // Whether both have been told they could not join.
    virtual std::optional<GaveUp> gaveUp() = 0;
    // Ends the call: what alice and bob received of each other; none when
    // that could not be read.
    virtual std::optional<std::array<PlayedMedia, 2>> finish() = 0;

    // Plendix's engine, both people in this process.
    static std::unique_ptr<BenchedCall> plendix();
    // LiveKit's JavaScript SDK, each person in a headless Chromium of their own.
    static std::unique_ptr<BenchedCall> livekitJs();
};
