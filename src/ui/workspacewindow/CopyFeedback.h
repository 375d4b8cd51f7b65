#pragma once

#include "platform/clock/Sleeper.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

// "Copied" for two seconds after a copy. Every copy starts a wait of its own
// and none cancels another, so after quick copies the feedback ends two
// seconds after the first of them.
class CopyFeedback : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool didCopy READ didCopy NOTIFY didCopyChanged)

public:
    static constexpr std::chrono::milliseconds kDuration {2000};

    explicit CopyFeedback(Sleeper sleep, QObject *parent = nullptr);

    bool didCopy() const { return m_didCopy; }
    void copied();

signals:
    void didCopyChanged();

private:
    static QCoro::Task<> clearLater(QPointer<CopyFeedback> self, Sleeper sleep);
    void setDidCopy(bool didCopy);

    Sleeper m_sleep;
    bool m_didCopy = false;
};
