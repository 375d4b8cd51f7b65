/*
 * Draws a call's cameras into one window, where a root item holds one face per person at a place
 * computed for the whole call. The constructor builds the scene, binds the cameras the room
 * already has, then listens for later subscriptions; both routes end in showReceivedCamera, which
 * finds or makes the sender's face and hands it the track. The position in m_faces decides a
 * face's place, and m_receivedFaces keeps a person on the same face.
 */
#include "BubbleFieldWindow.h"

#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "shell/MainWindowController.h"
#include "ui/callwindow/BubbleFieldLayout.h"
#include "ui/kit/Kit.h"

#include <QQmlComponent>
#include <QQuickItem>

#include <algorithm>
#include <iterator>

namespace {

// The call window's backdrop under its bubbles.
constexpr auto kField = R"(
    import QtQuick
    Rectangle { color: "#1d1d20" }
)";

constexpr auto kFace = R"(
    import Plendix.Bubbles
    ParticipantFace {}
)";

// The hues the faces' fallbacks take in turn.
constexpr int kHues[] = {130, 210, 20, 280, 60, 340, 170, 240};

void show(QQuickItem *face, MediaVideoTrack *track)
{
    face->setProperty("videoTrack", QVariant::fromValue<QObject *>(track));
    face->setProperty("isCameraEnabled", track != nullptr);
}

// Builds an item from QML text held in memory, with the name as its URL for error messages. The
// caller owns the result, which is never null, as a failure to load ends the process.
QObject *create(QQmlEngine &engine, const char *text, const QString &name)
{
    QQmlComponent component(&engine);
    component.setData(text, QUrl(QStringLiteral("qrc:/%1.qml").arg(name)));
    QObject *made = component.create();
    if (!made) {
        qFatal("the %s does not load: %s", qPrintable(name), qPrintable(component.errorString()));
    }
    return made;
}

} // namespace

BubbleFieldWindow::BubbleFieldWindow(MediaRoom &room, int people)
    : m_room(room)
    , m_people(std::max(people, 1))
{
    // Where the program's modules are compiled in, as the main window looks.
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    Kit::prepareEngine(m_engine);
    m_root = qobject_cast<QQuickItem *>(create(m_engine, kField, QStringLiteral("bubblefield")));
    const QSize size = MainWindowController::kInitialSize;
    m_window.resize(size);
    m_root->setParentItem(m_window.contentItem());
    m_root->setSize(size);
    // Has to come before showOwnCamera, which takes the front of m_faces for the own face.
    addFace(QStringLiteral("Me"), true);
    showOwnCamera();
    for (const MediaParticipant &other : m_room.remoteParticipants()) {
        for (const MediaTrackPublication &track : other.tracks) {
            showReceivedCamera(other.identity, track.sid);
        }
    }
    QObject::connect(&m_room, &MediaRoom::trackSubscribed, &m_window,
                     [this](const QString &identity, const QString &sid) { showReceivedCamera(identity, sid); });
    // A threaded render loop emits this on the render thread; m_window as the context brings the
    // increment to the window's own thread, so the counter needs no lock.
    QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [this] { ++m_framesDrawn; });
    m_window.show();
}

BubbleFieldWindow::~BubbleFieldWindow()
{
    // setParentItem gives no ownership, so the root is deleted here, while the engine and the
    // window still exist. The faces go with it as its QObject children.
    delete m_root;
}

QList<QRectF> BubbleFieldWindow::places(int people)
{
    return BubbleFieldLayout::frames(QSizeF(MainWindowController::kInitialSize), people, 0);
}

// A face past the field's people has no place: it is left out, as a
// person past the page is.
QQuickItem *BubbleFieldWindow::addFace(const QString &displayName, bool isLocal)
{
    const QList<QRectF> field = places(m_people);
    if (m_faces.size() >= field.size()) {
        return nullptr;
    }
    auto *face = qobject_cast<QQuickItem *>(create(m_engine, kFace, QStringLiteral("face")));
    face->setParent(m_root);
    face->setParentItem(m_root);
    face->setProperty("displayName", displayName);
    face->setProperty("isLocal", isLocal);
    // The hues wrap after eight: the ninth face, at index 8, takes 130 again.
    face->setProperty("hue", kHues[m_faces.size() % std::size(kHues)]);
    const QRectF &place = field[m_faces.size()];
    face->setPosition(place.topLeft());
    face->setSize(place.size());
    m_faces.append(face);
    return face;
}

void BubbleFieldWindow::showOwnCamera()
{
    if (const std::optional<MediaParticipant> self = m_room.localParticipant()) {
        for (const MediaTrackPublication &track : self->tracks) {
            if (track.source == MediaTrackSource::camera) {
                show(m_faces.front(), m_room.videoTrack(track.sid));
            }
        }
    }
}

void BubbleFieldWindow::showReceivedCamera(const QString &identity, const QString &sid)
{
    const QPointer<MediaVideoTrack> track = m_room.videoTrack(sid);
    if (!track || track->source() != MediaTrackSource::camera) {
        return;
    }
    // Null means either an unknown identity or one stored without a place; the latter tries
    // addFace again and is turned away again, since faces are never removed.
    QQuickItem *face = m_receivedFaces.value(identity);
    if (!face) {
        face = addFace(identity, false);
        m_receivedFaces.insert(identity, face);
    }
    if (face) {
        show(face, track);
    }
}

bool BubbleFieldWindow::savePicture(const QString &path)
{
    return m_window.grabWindow().save(path);
}
