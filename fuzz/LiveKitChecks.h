#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// What the client reads from a session description and an ICE candidate,
// checked alike whether the text arrives alone or inside a signalling frame.
namespace LiveKitChecks {

// Protobuf logs every string field that is no UTF-8; at thousands of inputs
// a second that would be all the harness does.
void quietProtobufLogging();

// Every m-line's track comes under a mid the description names, and names a
// track.
void sdpReads(const QString &sdp, const QHash<QString, QString> &midToTrackId);
// A candidate that reads is within bounds, on an m-line, and writes back to
// itself.
void candidateReads(const QByteArray &json, const QStringList &mids);

} // namespace LiveKitChecks
