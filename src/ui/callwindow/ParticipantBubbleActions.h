#pragma once

#include "call/CallSession.h"
#include "call/ParticipantMenuModel.h"
#include "ui/callwindow/TileActions.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class Localization;

// Joins one participant's bubble to the call engine. A click steps the own
// bubble to the next camera filter and mutes anyone else for this user only;
// the own bubble's menu holds the filters and the bubble photo, everyone
// else's the participant menu. Everything is read from the engine when it is
// needed, so a menu always shows the call as it is when it opens.
class ParticipantBubbleActions : public TileActions
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // The participant's identity in the call.
    Q_PROPERTY(QString participantId READ participantId WRITE setParticipantId NOTIFY participantIdChanged)

public:
    explicit ParticipantBubbleActions(QObject *parent = nullptr);

    static ParticipantMenuModel menuModel(const CallParticipant &participant);
    static QString actionLabel(const ParticipantMenuModel &model, const Localization &localization);
    // needsFullSize: run after a removal was asked for, so that a surface
    // without room for the confirmation can bring the call window up.
    static ParticipantMenuModel::Actions actions(CallSession &session, const ParticipantMenuModel &model,
                                                 std::function<void()> needsFullSize);
    // takePhoto: starts the bubble photo.
    static QList<PlendixMenuItem> localItems(CallSession &session, const Localization &localization,
                                             std::function<void()> takePhoto);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    const QString &participantId() const { return m_participantId; }
    void setParticipantId(const QString &identity);
    std::optional<CallParticipant> participant() const;

    QString actionLabel() const override;
    bool isPressed() const override;
    bool hasMenu() const override;
    QList<PlendixMenuItem> menuItems() override;
    void runPrimaryAction() override;

signals:
    void sessionChanged();
    void participantIdChanged();
    // A removal is pending and wants the full-size call window.
    void needsFullSize();
    // The user asked for a bubble photo of their own camera.
    void photoRequested();

private:
    QPointer<CallSession> m_session;
    QMetaObject::Connection m_rosterConnection;
    QString m_participantId;
};
