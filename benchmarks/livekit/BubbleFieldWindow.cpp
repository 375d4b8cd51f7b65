#include "BubbleFieldWindow.h"

#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "shell/MainWindowController.h"
#include "ui/callwindow/BubbleFieldLayout.h"
#include "ui/kit/Kit.h"

#include <QQmlComponent>
#include <QQuickItem>

namespace {

// The call window's backdrop under two of its bubbles.
constexpr auto kField = R"(
    import QtQuick
    import Plendix.Bubbles
    Rectangle {
        color: "#1d1d20"
        ParticipantFace { objectName: "own"; displayName: "Alice"; hue: 130; isLocal: true }
        ParticipantFace { objectName: "received"; displayName: "Bob"; hue: 210 }
    }
)";

void show(QQuickItem *face, MediaVideoTrack *track)
{
    face->setProperty("videoTrack", QVariant::fromValue<QObject *>(track));
    face->setProperty("isCameraEnabled", track != nullptr);
}

} // namespace

BubbleFieldWindow::BubbleFieldWindow(MediaRoom &room)
    : m_room(room)
{
    // Where the program's modules are compiled in, as the main window looks.
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    Kit::prepareEngine(m_engine);
    QQmlComponent component(&m_engine);
    component.setData(kField, QUrl(QStringLiteral("qrc:/bubblefield.qml")));
    m_root = qobject_cast<QQuickItem *>(component.create());
    if (!m_root) {
        qFatal("the bubble field does not load: %s", qPrintable(component.errorString()));
    }
    m_ownFace = m_root->findChild<QQuickItem *>(QStringLiteral("own"));
    m_receivedFace = m_root->findChild<QQuickItem *>(QStringLiteral("received"));
    layOut();
    showOwnCamera();
    for (const MediaParticipant &other : m_room.remoteParticipants()) {
        for (const MediaTrackPublication &track : other.tracks) {
            showReceivedCamera(track.sid);
        }
    }
    QObject::connect(&m_room, &MediaRoom::trackSubscribed, &m_window,
                     [this](const QString &, const QString &sid) { showReceivedCamera(sid); });
    QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [this] { ++m_framesDrawn; });
    m_window.show();
}

BubbleFieldWindow::~BubbleFieldWindow()
{
    delete m_root;
}

void BubbleFieldWindow::layOut()
{
    const QSize size = MainWindowController::kInitialSize;
    m_window.resize(size);
    m_root->setParentItem(m_window.contentItem());
    m_root->setSize(size);
    const QList<QRectF> places = BubbleFieldLayout::frames(QSizeF(size), 2, 0);
    for (QQuickItem *face : {m_ownFace, m_receivedFace}) {
        const QRectF &place = places[face == m_ownFace ? 0 : 1];
        face->setPosition(place.topLeft());
        face->setSize(place.size());
    }
}

void BubbleFieldWindow::showOwnCamera()
{
    if (const std::optional<MediaParticipant> self = m_room.localParticipant()) {
        for (const MediaTrackPublication &track : self->tracks) {
            if (track.source == MediaTrackSource::camera) {
                show(m_ownFace, m_room.videoTrack(track.sid));
            }
        }
    }
}

void BubbleFieldWindow::showReceivedCamera(const QString &sid)
{
    const QPointer<MediaVideoTrack> track = m_room.videoTrack(sid);
    if (track && track->source() == MediaTrackSource::camera) {
        show(m_receivedFace, track);
    }
}

bool BubbleFieldWindow::savePicture(const QString &path)
{
    return m_window.grabWindow().save(path);
}
