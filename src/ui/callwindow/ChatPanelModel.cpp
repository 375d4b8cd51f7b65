/*
 * Feeds a chat panel: turns a session's messages and typing people into transcript rows and one
 * line of text, and sends drafts. Signals from the session and the language lead to refreshRows()
 * and refreshTyping(), which work everything out again but announce only a changed message count
 * or typing text. appear() and disappear() keep the chat's reading flag in step with the panel,
 * and setSession() carries it over to the new session. Sending is a coroutine, so its failure
 * arrives after send() has returned.
 */
#include "ui/callwindow/ChatPanelModel.h"

#include "call/CallSession.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "ui/kit/Connections.h"
#include "ui/kit/ViewLocalization.h"

#include <QCoroTask>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Days are those of the viewer's time zone: 23:30 UTC already belongs to the next day at UTC+1.
QDate localDay(const QDateTime &time)
{
    return time.toLocalTime().date();
}

// The locale's short time, without seconds where the locale's own has them.
QString shortTime(const QLocale &locale)
{
    // Takes out the seconds with the separator before them: "HH:mm:ss" becomes "HH:mm", and
    // "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

} // namespace

ChatPanelModel::ChatPanelModel(QObject *parent)
    : QObject(parent)
    , m_transcript(new ChatTranscriptModel(this))
    , m_now([] { return QDateTime::currentDateTime(); })
{
    // Rows and typing text are stored ready worded, so both are made again. roomNameChanged goes
    // out with the name unchanged because panelLabel() is worded in the current language too.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, [this] {
        refreshRows();
        refreshTyping();
        emit roomNameChanged();
    });
}

ChatPanelModel::~ChatPanelModel()
{
    // Clears the reading flag if the panel goes while on screen; the session may live on and would
    // still count the chat as being read.
    disappear();
}

std::optional<QString> ChatPanelModel::dayHeading(const ChatMessage &message, const ChatMessage *previous,
                                                  const QDateTime &now, const Localization &localization)
{
    const QDate day = localDay(message.createdAt);
    // Only the first message of a day gets a heading; with no previous message there is always
    // one.
    if (previous && localDay(previous->createdAt) == day) {
        return std::nullopt;
    }
    const QDate today = localDay(now);
    if (day == today) {
        return localization.text(QStringLiteral("chat.today"));
    }
    if (day == today.addDays(-1)) {
        return localization.text(QStringLiteral("chat.yesterday"));
    }
    // Dates follow the system's locale, whatever language the texts use.
    return QLocale::system().toString(day, QStringLiteral("dddd, MMM d"));
}

// The gap runs from the message just before, not from the first of the group, so a steady exchange
// by one author can stay grouped for longer than kGroupingGap. A pause of exactly the gap starts a
// new group, as does midnight.
bool ChatPanelModel::isGrouped(const ChatMessage &message, const ChatMessage *previous)
{
    if (!previous || previous->authorIdentity != message.authorIdentity
        || localDay(previous->createdAt) != localDay(message.createdAt)) {
        return false;
    }
    return previous->createdAt.msecsTo(message.createdAt) < std::chrono::milliseconds(kGroupingGap).count();
}

// Without a known local identity no message counts as the user's own.
bool ChatPanelModel::isLocal(const ChatMessage &message, const std::optional<QString> &localIdentity)
{
    return localIdentity && *localIdentity == message.authorIdentity;
}

// A QHash has no fixed order, so sorting keeps the names from changing places between refreshes.
// Two people of the same name are both listed.
QStringList ChatPanelModel::typingNames(const QHash<QString, QString> &typing)
{
    QStringList names = typing.values();
    std::sort(names.begin(), names.end());
    return names;
}

QString ChatPanelModel::typingText(const QStringList &names, const Localization &localization)
{
    switch (names.size()) {
    case 0: return {};
    case 1: return localization.format(QStringLiteral("chat.typingOne"), {names.at(0)});
    case 2: return localization.format(QStringLiteral("chat.typingTwo"), {names.at(0), names.at(1)});
    case 3: return localization.format(QStringLiteral("chat.typingThree"), {names.at(0), names.at(1), names.at(2)});
    // Names the first two and counts the others: five people typing give two names and the number
    // 3.
    default:
        return localization.format(QStringLiteral("chat.typingMany"),
                                   {names.at(0), names.at(1), qint64(names.size() - 2)});
    }
}

// Blank drafts are refused, and space around the text does not count towards the limit. Length is
// measured in graphemes, so an emoji made of several code units counts as one.
bool ChatPanelModel::canSend(const QString &draft)
{
    const QString trimmed = draft.trimmed();
    // A grapheme is at least one code unit, so only long drafts need counting.
    return !trimmed.isEmpty() && (trimmed.size() <= kLongestMessage || graphemeCount(trimmed) <= kLongestMessage);
}

QList<ChatTranscriptModel::Row> ChatPanelModel::rows(const QList<ChatMessage> &messages, const CallSession &session,
                                                     const QDateTime &now, const Localization &localization)
{
    const QString someone = localization.text(QStringLiteral("common.someone"));
    const QString you = localization.text(QStringLiteral("chat.you"));
    const std::optional<QString> localIdentity
        = session.grant() ? std::optional<QString>(session.grant()->identity) : std::nullopt;
    const QLocale locale = QLocale::system();
    const QString timeFormat = shortTime(locale);
    QList<ChatTranscriptModel::Row> made;
    made.reserve(messages.size());
    // Points into messages, which stays unchanged during the loop, so no message is copied.
    const ChatMessage *previous = nullptr;
    for (const ChatMessage &message : messages) {
        ChatTranscriptModel::Row row;
        row.messageId = message.id;
        row.dayHeading = dayHeading(message, previous, now, localization).value_or(QString());
        row.isGrouped = isGrouped(message, previous);
        row.authorName = session.messages()->authorName(message, someone, localization);
        // Only the visible label says "you"; authorName keeps the name, which the accessible label
        // uses below.
        row.authorLabel = isLocal(message, localIdentity) ? you : row.authorName;
        row.timeText = locale.toString(message.createdAt.toLocalTime().time(), timeFormat);
        row.body = message.body;
        row.accessibleLabel = localization.format(QStringLiteral("chat.messageFrom"), {row.authorName, message.body});
        made.append(row);
        previous = &message;
    }
    return made;
}

void ChatPanelModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    // Saved first because disappear() clears it. disappear() in turn must run before m_session
    // changes, so that the reading flag is cleared on the session being left.
    const bool wasOnScreen = m_isOnScreen;
    disappear();
    disconnectAll(m_connections);
    m_session = session;
    if (session) {
        m_connections.append(connect(session->chat(), &ChatLog::messagesChanged, this, &ChatPanelModel::refreshRows));
        m_connections.append(connect(session->chat(), &ChatLog::typingChanged, this, &ChatPanelModel::refreshTyping));
        m_connections.append(
            connect(session->roster(), &CallRoster::participantsChanged, this, &ChatPanelModel::refreshRows));
        m_connections.append(connect(session, &CallSession::grantChanged, this, &ChatPanelModel::refreshRows));
    }
    emit sessionChanged();
    refreshRows();
    refreshTyping();
    // Marks the new session's chat as being read and loads its history, as if the panel had just
    // opened.
    if (wasOnScreen) {
        appear();
    }
}

void ChatPanelModel::setRoomName(const QString &name)
{
    if (name == m_roomName) {
        return;
    }
    m_roomName = name;
    emit roomNameChanged();
}

QString ChatPanelModel::panelLabel() const
{
    return ViewLocalization::shared()->source().format(QStringLiteral("chat.panelAria"), {m_roomName});
}

void ChatPanelModel::appear()
{
    // Set even without a session, so that a later setSession() finds the panel on screen and calls
    // appear() again.
    m_isOnScreen = true;
    if (!m_session) {
        return;
    }
    ChatLog *chat = m_session->chat();
    chat->setReading(true);
    if (chat->unreadCount() != 0) {
        chat->setUnreadCount(0);
    }
    m_session->messages()->loadChatHistory();
}

// May be called repeatedly: once the flag is down, the chat is not touched again.
void ChatPanelModel::disappear()
{
    if (m_isOnScreen && m_session) {
        m_session->chat()->setReading(false);
    }
    m_isOnScreen = false;
}

void ChatPanelModel::draftEdited()
{
    if (m_session) {
        m_session->messages()->noteLocalTyping();
    }
}

// The answer tells whether the draft was accepted, not whether it arrived; a later failure comes
// through sendFailed. An error left from an earlier attempt is cleared first.
bool ChatPanelModel::send(const QString &draft)
{
    if (!canSend(draft)) {
        return false;
    }
    setSendError({});
    sending(this, m_session, draft);
    return true;
}

// The composer has already let go of the text: a failure hands it back.
QCoro::Task<> ChatPanelModel::sending(QPointer<ChatPanelModel> self, QPointer<CallSession> session, QString text)
{
    if (!session) {
        co_return;
    }
    bool failed = false;
    try {
        QCoro::Task<> send = session->messages()->sendMessage(text);
        co_await std::move(send);
    } catch (const std::exception &) {
        failed = true;
    }
    // The panel may have been destroyed during the wait, so self is tested before the failure is
    // reported.
    if (!failed || !self) {
        co_return;
    }
    // Set before the signal, so the error text is in place when a listener restores the draft.
    self->setSendError(ViewLocalization::shared()->source().text(QStringLiteral("chat.sendFailed")));
    emit self->sendFailed(text);
}

// Keeps what was typed in the meantime: "Hi" failed and "there" typed since give the two on
// separate lines. If only blanks were typed, the failed text stands alone.
QString ChatPanelModel::restoredDraft(const QString &failed, const QString &typedSince) const
{
    return typedSince.trimmed().isEmpty() ? failed : failed + QLatin1Char('\n') + typedSince;
}

void ChatPanelModel::setSendError(const QString &error)
{
    if (error != m_sendError) {
        m_sendError = error;
        emit sendErrorChanged();
    }
}

// Replaces the clock that decides what counts as today and yesterday, hence the new rows.
void ChatPanelModel::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    refreshRows();
}

void ChatPanelModel::refreshRows()
{
    // Taken before the update so that the count is announced only when it differs; a change within
    // a row reaches the view through m_transcript alone.
    const int before = messageCount();
    if (m_session) {
        m_transcript->update(
            rows(m_session->chat()->messages(), *m_session, m_now(), ViewLocalization::shared()->source()));
    } else {
        m_transcript->update({});
    }
    if (messageCount() != before) {
        emit messageCountChanged();
    }
}

void ChatPanelModel::refreshTyping()
{
    // Without a session the text is empty, which also clears a line left from the previous one.
    const QString text = m_session
        ? typingText(typingNames(m_session->chat()->typing()), ViewLocalization::shared()->source())
        : QString();
    if (text != m_typingText) {
        m_typingText = text;
        emit typingTextChanged();
    }
}
