/*
 * Turns one roster entry, looked up by identity in the session, into the label, pressed state,
 * menu and click of a bubble. The entry is not stored: label, state, menu and click each start
 * from participant() and give an empty answer or do nothing when it finds no one. The static
 * functions work on what they are handed, and the members feed them the entry just looked up. Menu
 * callbacks hold guarded pointers, because they may run long after the menu was built. A change of
 * session, roster, identity or language ends in the changed signal, which tells the tile to ask
 * again.
 */
#include "ui/callwindow/ParticipantBubbleActions.h"

#include "foundation/Localization.h"
#include "ui/callwindow/LocalBubbleMenu.h"
#include "ui/callwindow/ParticipantMenu.h"
#include "ui/kit/ViewLocalization.h"

#include <algorithm>

namespace {

Localization &viewLocalization()
{
    return ViewLocalization::shared()->source();
}

} // namespace

ParticipantBubbleActions::ParticipantBubbleActions(QObject *parent)
    : TileActions(parent)
{
    // The labels are built from localised texts, so a language change has to be announced like a
    // change of state.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &TileActions::changed);
}

ParticipantMenuModel ParticipantBubbleActions::menuModel(const CallParticipant &participant)
{
    return {.identity = participant.id,
            .displayName = participant.displayName,
            .isLocal = participant.isLocal,
            .isRoomCreator = participant.isRoomCreator,
            .volume = participant.volume,
            .isVideoHidden = participant.isVideoLocallyHidden};
}

QString ParticipantBubbleActions::actionLabel(const ParticipantMenuModel &model, const Localization &localization)
{
    if (model.isLocal) {
        return localization.text(QStringLiteral("room.bubbles.cycleFilter"));
    }
    // A volume of exactly 0.0 counts as muted: 0.0 offers unmute, while 0.05 still offers mute.
    // isPressed() and the mute toggle in ParticipantMenu::items() use the same test, so the three
    // have to change together.
    const QString key
        = model.volume == 0.0 ? QStringLiteral("room.bubbles.unmuteForMe") : QStringLiteral("room.bubbles.muteForMe");
    return localization.format(key, {model.displayName});
}

ParticipantMenuModel::Actions ParticipantBubbleActions::actions(CallSession &session, const ParticipantMenuModel &model,
                                                                std::function<void()> needsFullSize)
{
    // The menu may outlive the engine's roster entry, never the engine's
    // pointer check.
    const QPointer<CallSession> engine(&session);
    // Copied by value, as the model is a reference that may be gone when a callback runs. The
    // roster is then asked by identity at that moment.
    const QString identity = model.identity;
    return {.toggleMuteForMe =
                [engine, identity] {
                    if (engine) {
                        engine->roster()->toggleLocalMute(identity);
                    }
                },
            .setPercent =
                [engine, identity](int percent) {
                    if (engine) {
                        // Snapping comes before scaling, so the roster gets a volume the menu can
                        // show: 103 becomes 105 and is passed as 1.05, and 250 is clamped to 200
                        // and passed as 2.0.
                        engine->roster()->setVolume(ParticipantMenu::snapped(percent) / 100.0, identity);
                    }
                },
            .toggleHiddenVideo =
                [engine, identity] {
                    if (engine) {
                        engine->roster()->toggleHiddenVideo(identity);
                    }
                },
            .remove =
                [engine, model, needsFullSize = std::move(needsFullSize)] {
                    if (!engine) {
                        return;
                    }
                    // Nobody is removed here. The whole model is stored as the pending removal,
                    // which ParticipantRemoval follows to show its confirmation. It is set before
                    // needsFullSize runs, so the window that comes up already finds it.
                    engine->roster()->setPendingRemoval(model);
                    // Calling an empty std::function throws, so a caller that has room for the
                    // confirmation may pass none.
                    if (needsFullSize) {
                        needsFullSize();
                    }
                }};
}

QList<PlendixMenuItem> ParticipantBubbleActions::localItems(CallSession &session, const Localization &localization,
                                                            std::function<void()> takePhoto)
{
    const QPointer<CallSession> engine(&session);
    const LocalBubbleMenu menu
        = LocalBubbleMenu::of(session.cameraEffects()->pending(), session.ownMedia()->isCameraEnabled());
    const LocalBubbleMenu::Actions actions {.pickFilter =
                                                [engine](CameraFilter filter) {
                                                    if (engine) {
                                                        engine->cameraEffects()->applyOwnFilter(filter);
                                                    }
                                                },
                                            .takePhoto = std::move(takePhoto)};
    return menu.items(localization, actions);
}

void ParticipantBubbleActions::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    // Without this the former session's roster would go on emitting changed for this bubble. On
    // the first call the handle is still empty and disconnecting it does nothing.
    disconnect(m_rosterConnection);
    m_session = session;
    if (session) {
        m_rosterConnection = connect(session->roster(), &CallRoster::participantsChanged, this, &TileActions::changed);
    }
    emit sessionChanged();
    // The label, the pressed state and the menu all depend on the session, so they are announced
    // along with the property itself.
    emit changed();
}

void ParticipantBubbleActions::setParticipantId(const QString &identity)
{
    if (identity != m_participantId) {
        m_participantId = identity;
        emit participantIdChanged();
        emit changed();
    }
}

std::optional<CallParticipant> ParticipantBubbleActions::participant() const
{
    if (!m_session) {
        return std::nullopt;
    }
    const QList<CallParticipant> &roster = m_session->roster()->participants();
    const auto found = std::find_if(roster.cbegin(), roster.cend(),
                                    [this](const CallParticipant &each) { return each.id == m_participantId; });
    if (found == roster.cend()) {
        return std::nullopt;
    }
    // Returned as a copy, so callers keep a valid entry even if what they do next changes the
    // roster's list.
    return *found;
}

QString ParticipantBubbleActions::actionLabel() const
{
    const std::optional<CallParticipant> entry = participant();
    return entry ? actionLabel(menuModel(*entry), viewLocalization()) : QString();
}

bool ParticipantBubbleActions::isPressed() const
{
    const std::optional<CallParticipant> entry = participant();
    return entry && entry->volume == 0.0;
}

bool ParticipantBubbleActions::hasMenu() const
{
    return participant().has_value();
}

// An entry is found only while the session is alive, so m_session can be dereferenced once the
// check below has passed.
QList<PlendixMenuItem> ParticipantBubbleActions::menuItems()
{
    const std::optional<CallParticipant> entry = participant();
    if (!entry) {
        return {};
    }
    // The callbacks may still be held by an open menu after this object is gone; the guard then
    // turns them into no-ops.
    const QPointer<ParticipantBubbleActions> self(this);
    if (entry->isLocal) {
        return localItems(*m_session, viewLocalization(), [self] {
            if (self) {
                emit self->photoRequested();
            }
        });
    }
    // One model feeds both the entries and their callbacks, so a removal is asked for with the
    // same name and identity the menu shows.
    const ParticipantMenuModel model = menuModel(*entry);
    return ParticipantMenu::items(model, viewLocalization(), actions(*m_session, model, [self] {
                                      if (self) {
                                          emit self->needsFullSize();
                                      }
                                  }));
}

void ParticipantBubbleActions::runPrimaryAction()
{
    const std::optional<CallParticipant> entry = participant();
    if (!entry) {
        return;
    }
    if (entry->isLocal) {
        // The step starts from the pending effects, the same state localItems() builds its menu
        // from, so click and menu agree on the current filter.
        m_session->cameraEffects()->applyOwnFilter(LocalBubbleMenu::next(m_session->cameraEffects()->pending().filter));
    } else {
        m_session->roster()->toggleLocalMute(entry->id);
    }
}
