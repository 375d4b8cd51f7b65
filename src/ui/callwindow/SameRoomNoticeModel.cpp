/*
 * Keeps the texts of the same-room notice in step with the call. Changes of session, compact form,
 * language, coordinator and roster all end in readWarning(), which builds the texts anew from the
 * current state and emits only when they differ. keysOf() picks the localisation keys for a
 * warning and texts() fills them in. Without a session, a coordinator or a warning there are no
 * texts, and isShown() is false.
 */
#include "ui/callwindow/SameRoomNoticeModel.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

namespace {

struct WarningKeys
{
    QString title;
    QString message;
    // Decides for title and message alike whether they are formatted with the peer's name or taken
    // as plain text.
    bool namesThePeer;
};

WarningKeys keysOf(SameRoomWarning warning)
{
    // Having no default lets the compiler warn when a new warning lacks a case. A value outside
    // the enum falls through to empty keys and no name.
    switch (warning) {
    case SameRoomWarning::audioElsewhere:
        return {QStringLiteral("smartRoomAudio.warnAudioElsewhereTitle"),
                QStringLiteral("smartRoomAudio.warnAudioElsewhereBody"), true};
    case SameRoomWarning::headphones:
        return {QStringLiteral("smartRoomAudio.warnHeadphonesTitle"),
                QStringLiteral("smartRoomAudio.warnHeadphonesBody"), false};
    case SameRoomWarning::speakers:
        return {QStringLiteral("smartRoomAudio.warnSpeakersTitle"), QStringLiteral("smartRoomAudio.warnSpeakersBody"),
                false};
    case SameRoomWarning::assumedRoom:
        return {QStringLiteral("smartRoomAudio.warnAssumedRoomTitle"),
                QStringLiteral("smartRoomAudio.warnAssumedRoomBody"), true};
    }
    return {};
}

} // namespace

SameRoomNoticeModel::SameRoomNoticeModel(QObject *parent)
    : QObject(parent)
{
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, &SameRoomNoticeModel::readWarning);
}

SameRoomNoticeModel::Texts SameRoomNoticeModel::texts(SameRoomWarning warning, const std::optional<QString> &peerName,
                                                      bool isCompact, const Localization &localization)
{
    const WarningKeys keys = keysOf(warning);
    const QString name = peerName.value_or(localization.text(QStringLiteral("common.someone")));
    const auto say = [&](const QString &key) {
        return keys.namesThePeer ? localization.format(key, {name}) : localization.text(key);
    };
    return {say(keys.title), isCompact ? QString() : say(keys.message),
            localization.text(QStringLiteral("smartRoomAudio.notMyRoom"))};
}

void SameRoomNoticeModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    // The former session's coordinator and roster must stop triggering readWarning() before the
    // new ones are followed.
    disconnectAll(m_connections);
    m_session = session;
    if (session && session->roomAudio().coordinator()) {
        SmartRoomAudioCoordinator *coordinator = session->roomAudio().coordinator();
        // Generic because the signals come from two different classes. Each connection is
        // recorded, so that the next setSession() can undo it.
        const auto follow = [this](const auto *sender, auto signal) {
            m_connections.append(connect(sender, signal, this, &SameRoomNoticeModel::readWarning));
        };
        follow(coordinator, &SmartRoomAudioCoordinator::warningChanged);
        follow(coordinator, &SmartRoomAudioCoordinator::roomAudioDeviceChanged);
        follow(coordinator, &SmartRoomAudioCoordinator::coLocatedChanged);
        // The peer's name is read from the roster, so the texts can change while the warning stays
        // the same.
        follow(session->roster(), &CallRoster::participantsChanged);
    }
    emit sessionChanged();
    readWarning();
}

void SameRoomNoticeModel::setCompact(bool isCompact)
{
    if (isCompact != m_isCompact) {
        m_isCompact = isCompact;
        emit isCompactChanged();
        readWarning();
    }
}

void SameRoomNoticeModel::notMyRoom()
{
    // The answer is only passed on. The texts stay as they are until one of the followed signals
    // leads to readWarning().
    if (m_session) {
        m_session->roomAudio().answerNotMyRoom();
    }
}

void SameRoomNoticeModel::readWarning()
{
    std::optional<Texts> texts;
    const SmartRoomAudioCoordinator *coordinator = m_session ? m_session->roomAudio().coordinator() : nullptr;
    if (coordinator && coordinator->warning()) {
        // The qualified name is needed, because the local variable hides the static function of
        // the same name.
        texts = SameRoomNoticeModel::texts(*coordinator->warning(), m_session->roster()->sameRoomPeerName(),
                                           m_isCompact, ViewLocalization::shared()->source());
    }
    // Many roster changes leave the wording as it was; comparing all three texts keeps those from
    // reaching the view.
    if (texts != m_texts) {
        m_texts = texts;
        emit textsChanged();
    }
}
