/*
 * A frame enters through receive() on the producer's thread, waits in the slot under its lock, and
 * leaves through deliver(), queued on the view's thread. Each connection carries the number of the
 * follow() call that made it, and receive() drops frames whose number is no longer current.
 */
#include "ui/kit/NewestFrameInbox.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QMutexLocker>

NewestFrameInbox::NewestFrameInbox(QObject *view, Taker take)
    : m_slot(std::make_shared<Slot>())
{
    m_slot->take = std::move(take);
    m_slot->view = view;
}

NewestFrameInbox::~NewestFrameInbox()
{
    QObject::disconnect(m_frames);
    QMutexLocker locker(&m_slot->lock);
    m_slot->view = nullptr;
}

void NewestFrameInbox::follow(MediaVideoTrack *track)
{
    QObject::disconnect(m_frames);
    quint64 following = 0;
    {
        QMutexLocker locker(&m_slot->lock);
        following = ++m_slot->following;
        m_slot->frame = QImage();
    }
    if (track) {
        m_frames = QObject::connect(
            track, &MediaVideoTrack::frameRendered, track,
            [slot = m_slot, following](const QImage &frame) { Slot::receive(slot, frame, following); },
            Qt::DirectConnection);
    }
}

void NewestFrameInbox::Slot::receive(const std::shared_ptr<Slot> &slot, const QImage &frame, quint64 sender)
{
    QMutexLocker locker(&slot->lock);
    if (sender != slot->following || !slot->view) {
        return;
    }
    slot->frame = frame;
    // A take already queued will pick up this newer frame, so no second call is posted.
    if (std::exchange(slot->isTakePending, true)) {
        return;
    }
    // A view deleted before its turn comes is not called: the call goes
    // with it.
    QMetaObject::invokeMethod(
        slot->view, [slot] { slot->deliver(); }, Qt::QueuedConnection);
}

void NewestFrameInbox::Slot::deliver()
{
    QImage newest;
    {
        QMutexLocker locker(&lock);
        newest = std::exchange(frame, QImage());
        isTakePending = false;
    }
    // follow() empties the slot, possibly after this call was queued, so there may be nothing to
    // hand over.
    if (!newest.isNull()) {
        take(newest);
    }
}
