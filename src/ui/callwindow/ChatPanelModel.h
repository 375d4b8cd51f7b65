#pragma once

#include "call/CallSession.h"
#include "service/ChatMessage.h"
#include "ui/callwindow/ChatTranscriptModel.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

class Localization;

// What the chat panel shows of the call's chat log and what it does: the
// transcript's rows, who is typing, and sending. While the panel is on
// screen the log counts nothing unread; it is the one place that marks the
// chat read.
class ChatPanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString roomName READ roomName WRITE setRoomName NOTIFY roomNameChanged)
    Q_PROPERTY(ChatTranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messageCountChanged)
    // Empty while nobody else is typing.
    Q_PROPERTY(QString typingText READ typingText NOTIFY typingTextChanged)
    Q_PROPERTY(QString panelLabel READ panelLabel NOTIFY roomNameChanged)
    // Why the last message did not go; empty when nothing failed.
    Q_PROPERTY(QString sendError READ sendError NOTIFY sendErrorChanged)

public:
    // Lines of one author closer together than this share one header.
    static constexpr std::chrono::seconds kGroupingGap {300};
    // The longest message the composer sends, in user-perceived characters.
    static constexpr qsizetype kLongestMessage = 4000;

    explicit ChatPanelModel(QObject *parent = nullptr);
    ~ChatPanelModel() override;

    // None when the message is on the same local day as the one before it.
    static std::optional<QString> dayHeading(const ChatMessage &message, const ChatMessage *previous,
                                             const QDateTime &now, const Localization &localization);
    static bool isGrouped(const ChatMessage &message, const ChatMessage *previous);
    static bool isLocal(const ChatMessage &message, const std::optional<QString> &localIdentity);
    // Display names in plain character-code order, capitals first.
    static QStringList typingNames(const QHash<QString, QString> &typing);
    static QString typingText(const QStringList &names, const Localization &localization);
    static bool canSend(const QString &draft);
    static QList<ChatTranscriptModel::Row> rows(const QList<ChatMessage> &messages, const CallSession &session,
                                                const QDateTime &now, const Localization &localization);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    QString roomName() const { return m_roomName; }
    void setRoomName(const QString &name);
    ChatTranscriptModel *transcript() const { return m_transcript; }
    int messageCount() const { return int(m_transcript->rows().size()); }
    QString typingText() const { return m_typingText; }
    QString panelLabel() const;

    // The panel came on screen: the chat is read from now on, and the room's
    // recent history is fetched.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void draftEdited();
    Q_INVOKABLE bool canSendDraft(const QString &draft) const { return canSend(draft); }
    // Hands the draft to the engine as typed and answers whether it went, so
    // the composer clears it; a failure afterwards gives the text back
    // through sendFailed and says so in sendError.
    Q_INVOKABLE bool send(const QString &draft);
    QString sendError() const { return m_sendError; }
    // The composer's text once a send failed: the lost message, then
    // whatever the user typed since.
    Q_INVOKABLE QString restoredDraft(const QString &failed, const QString &typedSince) const;

    // The clock day headings are measured against; the system's by default.
    void setNow(std::function<QDateTime()> now);

signals:
    void sessionChanged();
    void roomNameChanged();
    void messageCountChanged();
    void typingTextChanged();
    void sendErrorChanged();
    void sendFailed(const QString &draft);

private:
    void refreshRows();
    void refreshTyping();
    void setSendError(const QString &error);
    static QCoro::Task<> sending(QPointer<ChatPanelModel> self, QPointer<CallSession> session, QString text);

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    QString m_roomName;
    ChatTranscriptModel *m_transcript = nullptr;
    QString m_typingText;
    QString m_sendError;
    bool m_isOnScreen = false;
    std::function<QDateTime()> m_now;
};
