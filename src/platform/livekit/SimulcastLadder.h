#pragma once

#include <QList>
#include <QSize>
#include <QString>

// The layers a simulcast video goes out in, as LiveKit's clients send them:
// a quarter, a half and the full size, named by their RIDs q, h and f and
// listed lowest first, each with its own encoder. A server forwards each
// receiver the one layer its view needs, and tells the publisher which
// layers anyone receives.
namespace SimulcastLadder {

struct Layer
{
    QString rid;
    int quality = 0; // LiveKit's VideoQuality: LOW 0, MEDIUM 1, HIGH 2
    QSize size;
    int bitrate = 0; // the most it is given, in bits per second
    int mostFrameRate = 0; // 0: the video's own
};

// The layers of a video sent at this size, lowest first, each given its
// share of the bitrate the full size alone would be sent at; a small video
// has fewer (a 320×180 one the half and full sizes, a 160×90 one the full
// size alone), as LiveKit's clients send fewer for small videos.
QList<Layer> layersFor(QSize fullSize, int fullBitrate);

// The size of the layer rid of a video whose full size changed to this.
QSize sizeOf(const QString &rid, QSize fullSize);

// What the layers together are given when the path carries all of them.
int totalBitrate(const QList<Layer> &layers);

// Shares a bitrate among the layers that are wanted, lowest first, as
// libwebrtc does: each in turn gets its least while the bitrate lasts, and
// whatever is left tops them up, lowest first, to their most. A layer the
// bitrate cannot give its least (or not wanted) gets 0 and is not encoded;
// the lowest wanted layer always gets what there is, so a narrow path
// still carries a picture.
QList<int> shareBitrate(int bitrate, const QList<Layer> &layers, const QList<bool> &wanted);

} // namespace SimulcastLadder
