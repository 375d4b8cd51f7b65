#pragma once

#include "PlayedMedia.h"

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

class MediaServerDouble;

// The people of one benchmarked call, "alice" and "bob", or those of them one
// client plays where the other plays the rest. Each sends a 640×360 camera
// and a steady tone, and records what it receives of the other (PlayedMedia)
// from the moment it joins.
class BenchedCall
{
public:
    virtual ~BenchedCall() = default;

    // When each of its people was told they could not join (milliseconds
    // since the epoch), and what the last of them was told.
    struct GaveUp
    {
        qint64 at = 0;
        QString how;
    };

    // Readies its people on the double, none joined yet, trusting this
    // authority's certificates for TURN servers besides the system's; false
    // (with the reason on standard error) when the client cannot run here.
    virtual bool open(MediaServerDouble &server, const QList<QSslCertificate> &turnAuthority) = 0;
    // Its people start to join at the moment given (milliseconds since the
    // epoch), which must leave the client time to be told; each person's
    // record notes when they did.
    virtual void join(qint64 at) = 0;
    // Whether each of its people has decoded the other's video and heard
    // their sound.
    virtual bool playing() = 0;
    // Whether each of its people has been told they could not join.
    virtual std::optional<GaveUp> gaveUp() = 0;
    // Ends the call: what each of its people received, by name; none when
    // that could not be read.
    virtual std::optional<QHash<QString, PlayedMedia>> finish() = 0;

    static const QStringList &everyone();
    // Plendix's engine, its people in this process; sendsRed: whether their
    // microphones go as RED where the server takes it (the room's default).
    static std::unique_ptr<BenchedCall> plendix(const QStringList &people = everyone(), bool sendsRed = true);
    // LiveKit's JavaScript SDK, each person in a headless Chromium of their own.
    static std::unique_ptr<BenchedCall> livekitJs(const QStringList &people = everyone());
    // Alice on Plendix's engine, bob on LiveKit's JavaScript SDK.
    static std::unique_ptr<BenchedCall> mixed(bool plendixSendsRed = true);
};
