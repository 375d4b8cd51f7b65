/*
 * Runs screen casts through the desktop portal, from the user's choice to the frames of a PipeWire
 * node. pick() files the portal's selection under a fresh target id, and stream() or release()
 * takes it out again, so each selection has one owner who must close its session. A portal stream
 * then asks for the PipeWire connection and wraps a node stream around it. Its state is shared
 * with the start coroutine, which may outlive the stream and has to look at isOver after waiting.
 */
#include "platform/capture/PortalCaptureSource.h"

#include "platform/capture/PipeWireStream.h"

#include <fcntl.h>

#include <atomic>

namespace {

// The portal's session and the PipeWire stream of its node. The session
// closed by the desktop ends the capture as an outside stop; stopping the
// stream closes the session.
class PortalCaptureStream : public CaptureStream
{
public:
    PortalCaptureStream(QPointer<ScreenCastPortal> portal, ScreenCastPortal::Selection selection,
                        PortalCaptureSource::NodeStreamFactory makeNodeStream)
        : m_state(std::make_shared<State>())
    {
        m_state->portal = std::move(portal);
        m_state->selection = std::move(selection);
        m_state->makeNodeStream = std::move(makeNodeStream);
    }

    // The node stream that end() returns is dropped at once, which destroys it without waiting for
    // its stop().
    ~PortalCaptureStream() override { m_state->end(); }

    QCoro::Task<> start() override
    {
        // The handlers are copied here, so ones set after start() have no effect.
        m_state->onFrame = onFrame;
        m_state->onStopped = onStopped;
        // The coroutine is static and holds the state itself, so it does not depend on this object
        // after a suspension.
        return starting(m_state);
    }

    QCoro::Task<> stop() override
    {
        // Held in the coroutine's frame, the node stream stays alive until its stop() has
        // finished.
        std::unique_ptr<CaptureStream> node = m_state->end();
        if (node) {
            co_await node->stop();
        }
    }

private:
    // Shared with a start still awaiting the portal, which finds it ended
    // when the stream went meanwhile.
    struct State
    {
        // Owned by the capture source, which may be destroyed before the stream; the pointer is
        // then null.
        QPointer<ScreenCastPortal> portal;
        ScreenCastPortal::Selection selection;
        PortalCaptureSource::NodeStreamFactory makeNodeStream;
        FrameHandler onFrame;
        StopHandler onStopped;
        // The receiver of the sessionClosed connection, which lets end() cut that one link without
        // touching the portal's others.
        QObject context;
        std::unique_ptr<CaptureStream> node;
        std::atomic<bool> isOver = false;

        // The node stream, for the caller to stop; the session is closed.
        std::unique_ptr<CaptureStream> end()
        {
            // Set before the session is closed, so that our own closing is not reported as an
            // outside stop.
            isOver = true;
            if (portal) {
                QObject::disconnect(portal, nullptr, &context, nullptr);
                portal->closeSession(selection.session);
            }
            return std::move(node);
        }

        void endedOutside(const QString &reason)
        {
            // The desktop's closing and the node stream's end can both arrive, on different
            // threads; only the first is reported.
            if (!isOver.exchange(true) && onStopped) {
                onStopped(reason);
            }
        }
    };

    static QCoro::Task<> starting(std::shared_ptr<State> state)
    {
        if (!state->portal || state->isOver) {
            throw CaptureError("the screen cast was closed");
        }
        // Weak, because the node stream is owned by the state and its handler would otherwise keep
        // the state alive in a cycle.
        const std::weak_ptr<State> weak = state;
        QObject::connect(state->portal, &ScreenCastPortal::sessionClosed, &state->context,
                         [weak](const QString &session) {
                             const std::shared_ptr<State> alive = weak.lock();
                             // The portal has one signal for its sessions, so those of other picks
                             // are passed over.
                             if (alive && session == alive->selection.session) {
                                 alive->endedOutside(QStringLiteral("the desktop ended the screen cast"));
                             }
                         });
        QCoro::Task<QDBusUnixFileDescriptor> opening
            = ScreenCastPortal::openPipeWireRemote(state->portal, state->selection.session);
        const QDBusUnixFileDescriptor remote = co_await std::move(opening);
        // end() may have run during the wait, when there was no node stream for it to hand over;
        // making one now would leave it running with nobody to stop it.
        if (state->isOver) {
            throw CaptureError("the screen cast was closed");
        }
        // The D-Bus object closes its own descriptor when it goes, so the node stream gets a
        // duplicate to keep. The close-on-exec flag keeps the duplicate out of programs this
        // process starts.
        const int descriptor = fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            throw CaptureError("the screen cast's PipeWire connection cannot be kept");
        }
        state->node = state->makeNodeStream(descriptor, state->selection.node);
        // Set before start(), since frames can arrive on PipeWire's thread before it returns.
        state->node->onFrame = state->onFrame;
        state->node->onStopped = [weak](const QString &reason) {
            // Called on PipeWire's thread, while the stream is alive: the
            // state outlives the node stream it owns.
            if (const std::shared_ptr<State> alive = weak.lock()) {
                alive->endedOutside(reason);
            }
        };
        co_await state->node->start();
    }

    std::shared_ptr<State> m_state;
};

std::unique_ptr<CaptureStream> pipeWireNodeStream(int remoteDescriptor, quint32 node)
{
    return std::make_unique<PipeWireStream>(remoteDescriptor, node);
}

// A stream for a target no pick gave: it cannot start.
class UnknownTargetStream : public CaptureStream
{
public:
    QCoro::Task<> start() override
    {
        throw CaptureError("the screen cast was not chosen in the desktop's picker");
        // Never reached, but it makes this a coroutine, so the error comes out when the task is
        // awaited and not at the call.
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
};

} // namespace

PortalCaptureSource::PortalCaptureSource(QDBusConnection bus, NodeStreamFactory makeNodeStream)
    : m_portal(std::make_unique<ScreenCastPortal>(std::move(bus)))
    , m_makeNodeStream(makeNodeStream ? std::move(makeNodeStream) : NodeStreamFactory(pipeWireNodeStream))
{
}

PortalCaptureSource::~PortalCaptureSource() = default;

QCoro::Task<std::optional<CaptureTarget>> PortalCaptureSource::pick()
{
    // A choice nobody streamed (the attempt was turned away) keeps no
    // session open.
    for (const ScreenCastPortal::Selection &unclaimed : std::as_const(m_unclaimed)) {
        m_portal->closeSession(unclaimed.session);
    }
    m_unclaimed.clear();
    const QPointer<ScreenCastPortal> portal = m_portal.get();
    QCoro::Task<std::optional<ScreenCastPortal::Selection>> choosing = ScreenCastPortal::select(portal);
    std::optional<ScreenCastPortal::Selection> selection = co_await std::move(choosing);
    // The portal lives exactly as long as this source.
    if (!portal) {
        throw CaptureError("the capture source is gone");
    }
    if (!selection) {
        co_return std::nullopt;
    }
    // The first pick gives the id "portal:1", the next "portal:2". Ids do not repeat within a
    // source, so an old target cannot claim a newer session.
    const bool isWindow = selection->kind == CaptureTarget::Kind::window;
    CaptureTarget target {.kind = selection->kind,
                          .id = QStringLiteral("portal:%1").arg(++m_pickCount),
                          .title = isWindow ? QStringLiteral("Window") : QStringLiteral("Screen"),
                          .size = selection->size};
    m_unclaimed.insert(target.id, *selection);
    co_return target;
}

std::unique_ptr<CaptureStream> PortalCaptureSource::stream(const CaptureTarget &target)
{
    const auto found = m_unclaimed.constFind(target.id);
    if (found == m_unclaimed.constEnd()) {
        return std::make_unique<UnknownTargetStream>();
    }
    // Copied before the erase, which invalidates found. The entry is gone afterwards, so a second
    // stream of the same target cannot start.
    const ScreenCastPortal::Selection selection = *found;
    m_unclaimed.erase(found);
    return std::make_unique<PortalCaptureStream>(m_portal.get(), selection, m_makeNodeStream);
}

void PortalCaptureSource::release(const CaptureTarget &target)
{
    // A target already streamed is no longer found here, and its session is left to the stream.
    const auto found = m_unclaimed.constFind(target.id);
    if (found != m_unclaimed.constEnd()) {
        const QString session = found->session;
        m_unclaimed.erase(found);
        m_portal->closeSession(session);
    }
}
