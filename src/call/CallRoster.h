#pragma once

#include "call/CallParticipant.h"
#include "call/CallVolumes.h"
#include "call/CuePlayer.h"
#include "call/ParticipantMenuModel.h"
#include "call/ParticipantMetadata.h"
#include "platform/mediaroom/MediaRoom.h"
#include "service/WorkspacesAPI.h"
#include "share/ScreenShare.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CallRoomAudioLink;
class CallSession;
class ScreenSharePublisher;

// Who is in the call and what this computer does with each of them: the
// roster and the share list copied from the media room, each person's volume,
// a hidden video, a removal waiting for confirmation, the pinned share with
// the drawing settings that go with it, and the cues of people joining and
// leaving. The call engine owns one for its whole run. Lives on the main
// thread.
class CallRoster : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns the roster.")
    Q_PROPERTY(bool isDrawingEnabled READ isDrawingEnabled WRITE setDrawingEnabled NOTIFY isDrawingEnabledChanged)
    Q_PROPERTY(
        double drawingWidthFactor READ drawingWidthFactor WRITE setDrawingWidthFactor NOTIFY drawingWidthFactorChanged)

public:
    // Distinct participant metadata texts held decoded; past it the cache
    // starts afresh.
    static constexpr qsizetype kLargestMetadataCache = 256;
    // While the room has a burst of news still to read, the roster is
    // rebuilt at most once in this long, counted from the end of the last
    // rebuild.
    static constexpr std::chrono::milliseconds kRosterCadence {250};

    // call, room, roomAudio and sharePublisher must outlive the roster.
    CallRoster(const CallSession &call, WorkspacesAPI api, MediaRoom &room, CallRoomAudioLink &roomAudio,
               ScreenSharePublisher &sharePublisher, QObject *parent = nullptr);
    ~CallRoster() override;

    // In roster order; the model shows the same list to views.
    const QList<CallParticipant> &participants() const { return m_participants; }
    const QList<ScreenShare> &screenShares() const { return m_screenShares; }
    // Copies the media room into the roster and the share list.
    void rebuild();
    // For what reads the roster while a rebuild is still due: the room's
    // changes reported before it are in the roster first.
    void refreshIfStale();
    // The display name the roster has for an identity now.
    std::optional<QString> nameOf(const QString &identity) const;
    // The decoded metadata of a participant; none without any or when it
    // does not decode.
    std::optional<ParticipantMetadata> metadata(const MediaParticipant &participant);
    // How many participant metadata texts are held decoded.
    qsizetype metadataCacheSize() const { return m_metadataCache.size(); }
    // The signed-in user's avatar, shown on the local entry over the one the
    // media room carries.
    const std::optional<QString> &localAvatarKey() const { return m_localAvatarKey; }
    void setLocalAvatarKey(const std::optional<QString> &key);
    // The sounds played when people join and leave and when a recording
    // starts and stops; sounds of the application's own until another
    // player is installed.
    void setCuePlayer(std::unique_ptr<CuePlayer> player);
    void playCue(CallCue cue);
    // The display name of the participant smart room audio takes to share
    // this room; none when there is none or it is not in the roster.
    std::optional<QString> sameRoomPeerName() const;

    // --- Participant controls, for this computer only

    CallVolumes &volumes() const { return *m_volumes; }
    // Clamped to 0 through CallVolumes::kLoudest; 1 is normal.
    void setVolume(double volume, const QString &identity);
    double volume(const QString &identity) const { return m_volumes->of(identity); }
    // Silences a participant, or brings back the volume it had.
    void toggleLocalMute(const QString &identity);
    void toggleHiddenVideo(const QString &identity);
    // Asks the service to take a participant out of the call's room. Throws
    // APIError, "Not in a call" without a call.
    QCoro::Task<> removeParticipant(QString identity);
    // The participant whose removal waits for the user's confirmation; none
    // when nothing waits. The end of the call drops it.
    const std::optional<ParticipantMenuModel> &pendingRemoval() const { return m_pendingRemoval; }
    void setPendingRemoval(const std::optional<ParticipantMenuModel> &participant);

    // --- Share pinning

    const std::optional<QString> &pinnedShareId() const { return m_pinnedShareId; }
    void setPinnedShareId(const std::optional<QString> &shareId);
    // An id that is no current share's changes nothing.
    void pin(const std::optional<QString> &shareId);
    // The share the stage shows: the only one, or the pinned one.
    std::optional<qsizetype> pinnedShareIndex() const;

    // --- Drawing settings. Colour and width are kept from call to call;
    // drawing itself goes off with the share it drew on and with the call.

    bool isDrawingEnabled() const { return m_isDrawingEnabled; }
    void setDrawingEnabled(bool isEnabled);
    // None: the automatic colour.
    const std::optional<double> &drawingColourHue() const { return m_drawingColourHue; }
    void setDrawingColourHue(const std::optional<double> &hue);
    double drawingWidthFactor() const { return m_drawingWidthFactor; }
    void setDrawingWidthFactor(double factor);

    // The state of one call, which a rejoin keeps and leaving ends.
    void endCall();
    // The roster empties at once when the room is gone, so that losing the
    // call never sounds like someone leaving it.
    void clearParticipants() { setParticipants({}); }

    // The signed-in user's name: the own name in a call whose grant names
    // nobody, rather than the account id.
    std::function<QString()> ownDisplayName;

signals:
    void participantsChanged();
    void screenSharesChanged();
    void localAvatarKeyChanged();
    void pinnedShareIdChanged();
    void isDrawingEnabledChanged();
    void drawingColourHueChanged();
    void drawingWidthFactorChanged();
    void pendingRemovalChanged();

private:
    static QCoro::Task<> removing(WorkspacesAPI api, std::optional<LiveKitGrant> grant, QString identity);

    void followRoom();
    // A change the room reported: the roster is rebuilt once for all the
    // changes reported until then, on the next turn, or while the room
    // still has news waiting, at the end of the cadence's window.
    void markStale();
    CallParticipant entryFor(const MediaParticipant &participant, qsizetype position, bool isLocal);
    void announceChange(const QList<CallParticipant> &previous, const QList<CallParticipant> &current);
    void setParticipants(const QList<CallParticipant> &participants);
    void setScreenShares(const QList<ScreenShare> &shares);

    const CallSession &m_call;
    WorkspacesAPI m_api;
    MediaRoom &m_room;
    CallRoomAudioLink &m_roomAudio;
    ScreenSharePublisher &m_sharePublisher;
    std::unique_ptr<CallVolumes> m_volumes;
    QList<CallParticipant> m_participants;
    QList<ScreenShare> m_screenShares;
    bool m_isStale = false;
    QTimer m_rebuildTimer;
    QElapsedTimer m_sinceRebuild;
    // Decoded participant metadata by its text, the undecodable included,
    // for one call.
    QHash<QString, std::optional<ParticipantMetadata>> m_metadataCache;
    std::optional<QString> m_localAvatarKey;
    std::unique_ptr<CuePlayer> m_cues;
    QSet<QString> m_locallyHiddenVideo;
    std::optional<QString> m_pinnedShareId;
    std::optional<ParticipantMenuModel> m_pendingRemoval;
    bool m_isDrawingEnabled = false;
    std::optional<double> m_drawingColourHue;
    double m_drawingWidthFactor = 1.0;
};
