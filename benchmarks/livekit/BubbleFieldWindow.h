#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>

class MediaRoom;
class QQuickItem;

// A two-person call's bubble field drawn the way the call window draws it:
// each person's face (the call window's ParticipantFace) at the place and
// size the bubble field gives it in a window of the program's first size,
// the own camera and the one received from the other. Lets a benchmark
// count the drawing of received video, not only its decoding.
class BubbleFieldWindow
{
public:
    // Shows the room's cameras as they are now, and follows a camera
    // received again (it comes as a new object). The room outlives the
    // window.
    explicit BubbleFieldWindow(MediaRoom &room);
    ~BubbleFieldWindow();
    BubbleFieldWindow(const BubbleFieldWindow &) = delete;
    BubbleFieldWindow &operator=(const BubbleFieldWindow &) = delete;

    // Frames the window has drawn since it was shown.
    int framesDrawn() const { return m_framesDrawn; }
    bool savePicture(const QString &path);

private:
    void layOut();
    void showOwnCamera();
    void showReceivedCamera(const QString &sid);

    MediaRoom &m_room;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
    QQuickItem *m_ownFace = nullptr;
    QQuickItem *m_receivedFace = nullptr;
    int m_framesDrawn = 0;
};
