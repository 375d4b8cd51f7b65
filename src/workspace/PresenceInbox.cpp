/*
 * Keeps the waiting frames in order and m_size equal to the sum of their lengths, so every change
 * to the queue adjusts both.
 */
#include "workspace/PresenceInbox.h"

#include "workspace/PresenceFrame.h"

void PresenceInbox::push(QString text)
{
    const bool isSnapshot = PresenceFrame::eventName(text) == QStringView(u"presence");
    if (isSnapshot && !m_waiting.empty() && m_waiting.back().isSnapshot) {
        m_size -= m_waiting.back().text.size();
        m_waiting.pop_back();
    }
    // Counted before the move below, which may leave the text empty.
    m_size += text.size();
    m_waiting.push_back({std::move(text), isSnapshot});
}

std::optional<QString> PresenceInbox::take()
{
    if (m_waiting.empty()) {
        return std::nullopt;
    }
    QString text = std::move(m_waiting.front().text);
    m_waiting.pop_front();
    m_size -= text.size();
    return text;
}
