#pragma once

#include <QList>
#include <QSet>

// Remembers the most recent `limit` distinct elements, so that an event the
// service repeats is handed on once without the memory growing for ever.
template<typename T> class SeenOnce
{
public:
    explicit SeenOnce(qsizetype limit)
        : m_limit(limit)
    {
    }

    // True when the element is new; it is remembered from now on, and the
    // oldest one is let go once more than `limit` are held.
    bool admit(const T &element)
    {
        if (m_seen.contains(element)) {
            return false;
        }
        m_seen.insert(element);
        m_order.append(element);
        if (m_order.size() > m_limit) {
            m_seen.remove(m_order.takeFirst());
        }
        return true;
    }

    void forget(const T &element)
    {
        if (m_seen.remove(element)) {
            m_order.removeAll(element);
        }
    }

private:
    QSet<T> m_seen;
    QList<T> m_order;
    qsizetype m_limit;
};
