#pragma once

#include <QString>

#include <deque>
#include <optional>

// The frames received and not yet read, oldest first. The service sends the
// whole snapshot on every change, so a snapshot followed at once by a newer
// one says nothing any more: it is dropped unread. Any other frame between
// them keeps both, so that whoever handles an event finds presence as the
// service saw it then.
class PresenceInbox
{
public:
    void push(QString text);
    // The oldest frame, taken out.
    std::optional<QString> take();

    bool isEmpty() const { return m_waiting.empty(); }
    // Only a snapshot waits, which a newer one may yet make moot.
    bool holdsOnlyASnapshot() const { return m_waiting.size() == 1 && m_waiting.front().isSnapshot; }
    // The characters waiting, which the reader keeps within a bound.
    qsizetype size() const { return m_size; }

private:
    struct Waiting
    {
        QString text;
        bool isSnapshot = false;
    };

    std::deque<Waiting> m_waiting;
    qsizetype m_size = 0;
};
