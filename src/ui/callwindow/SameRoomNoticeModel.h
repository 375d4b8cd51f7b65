#pragma once

#include "call/CallSession.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Localization;

// What the same-room notice says: the title, the message (left out in the
// compact form) and the not-my-room button, for the warning smart room audio
// raises in the call. Follows the coordinator, the roster and the language.
class SameRoomNoticeModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool isCompact READ isCompact WRITE setCompact NOTIFY isCompactChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY textsChanged)

public:
    struct Texts
    {
        QString title;
        QString message;
        QString buttonTitle;

        bool operator==(const Texts &) const = default;
    };

    explicit SameRoomNoticeModel(QObject *parent = nullptr);

    // The peer's name is shown as it stands, none giving the text for
    // someone unnamed.
    static Texts texts(SameRoomWarning warning, const std::optional<QString> &peerName, bool isCompact,
                       const Localization &localization);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    bool isCompact() const { return m_isCompact; }
    void setCompact(bool isCompact);

    bool isShown() const { return m_texts.has_value(); }
    QString title() const { return m_texts ? m_texts->title : QString(); }
    QString message() const { return m_texts ? m_texts->message : QString(); }
    QString buttonTitle() const { return m_texts ? m_texts->buttonTitle : QString(); }

    // The user's answer that this is not their room.
    Q_INVOKABLE void notMyRoom();

signals:
    void sessionChanged();
    void isCompactChanged();
    void textsChanged();

private:
    void readWarning();

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    bool m_isCompact = false;
    std::optional<Texts> m_texts;
};
