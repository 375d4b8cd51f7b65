#pragma once

#include <QHash>
#include <QList>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

class MediaRoom;
class QQuickItem;

// A call's bubble field drawn the way the call window draws it: each
// person's face (the call window's ParticipantFace) at the place and size
// the bubble field gives it for that many people in a window of the
// program's first size, the own camera first and each camera received from
// the others after it, in the order they came. Lets a benchmark count the
// drawing of received video, not only its decoding.
class BubbleFieldWindow
{
public:
    // Shows the room's cameras as they are now, and follows a camera
    // received again (it comes as a new object). The room outlives the
    // window. people: the whole call, this person included.
    explicit BubbleFieldWindow(MediaRoom &room, int people = 2);
    ~BubbleFieldWindow();
    BubbleFieldWindow(const BubbleFieldWindow &) = delete;
    BubbleFieldWindow &operator=(const BubbleFieldWindow &) = delete;

    // Where the call window puts each bubble of a call of that many people,
    // in pixels of the window, the own one first.
    static QList<QRectF> places(int people);

    // Frames the window has drawn since it was shown.
    int framesDrawn() const { return m_framesDrawn; }
    bool savePicture(const QString &path);

private:
    QQuickItem *addFace(const QString &displayName, bool isLocal);
    void showOwnCamera();
    void showReceivedCamera(const QString &identity, const QString &sid);

    MediaRoom &m_room;
    const int m_people;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
    QList<QQuickItem *> m_faces; // in the field's order, the own face first
    QHash<QString, QQuickItem *> m_receivedFaces; // by identity
    int m_framesDrawn = 0;
};
