#pragma once

#include <QImage>
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

class MediaVideoTrack;

// How every view of a video track takes its frames: they arrive on whatever
// thread produces them, only the newest is kept, and the view is asked once
// on its own thread to take it, however many frames came meanwhile. A slow
// window therefore skips frames; nothing is queued per frame.
class NewestFrameInbox
{
public:
    using Taker = std::function<void(const QImage &frame)>;

    // take runs on view's thread, with the newest frame of the track
    // followed now; view must outlive the inbox.
    NewestFrameInbox(QObject *view, Taker take);
    // A frame being handed over right now finishes first; later ones find
    // no view to ask.
    ~NewestFrameInbox();
    NewestFrameInbox(const NewestFrameInbox &) = delete;
    NewestFrameInbox &operator=(const NewestFrameInbox &) = delete;

    // Takes the frames of this track from now on, and none of the one before,
    // not even one already on its way; none for no track.
    void follow(MediaVideoTrack *track);

private:
    // Shared with the producing thread, which may still be handing a frame
    // over while the view goes: it holds this rather than the view.
    struct Slot
    {
        static void receive(const std::shared_ptr<Slot> &slot, const QImage &frame, quint64 sender);
        void deliver();

        QMutex lock; // guards the four below
        QImage frame;
        bool isTakePending = false;
        quint64 following = 0; // which follow() the frames must come from
        QObject *view = nullptr;
        Taker take; // set once, before any frame
    };

    const std::shared_ptr<Slot> m_slot;
    QMetaObject::Connection m_frames;
};
