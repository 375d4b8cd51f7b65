#pragma once

#include <QByteArray>

#include <exception>

// Why the session could not hand out a fresh access token. It carries no
// message of its own: where it is logged, its text is its case name, the
// refusal with its status, as in "rejected(status: 401)".
class RefreshFailure : public std::exception
{
public:
    enum class Kind {
        rejected, // the service refused the refresh (401 or 403); the session was cleared
        noRefreshToken, // nothing to refresh with, or the refresh gave no usable access token
        transient, // any other failure; nothing changed and the next request tries again
    };

    static RefreshFailure rejected(int status) { return RefreshFailure(Kind::rejected, status); }
    static RefreshFailure noRefreshToken() { return RefreshFailure(Kind::noRefreshToken, 0); }
    static RefreshFailure transient() { return RefreshFailure(Kind::transient, 0); }

    Kind kind() const { return m_kind; }
    // The refusal's status; 0 for the other cases.
    int status() const { return m_status; }

    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const RefreshFailure &other) const { return m_kind == other.m_kind && m_status == other.m_status; }

private:
    RefreshFailure(Kind kind, int status)
        : m_kind(kind)
        , m_status(status)
        , m_what(textOf(kind, status))
    {
    }

    static QByteArray textOf(Kind kind, int status)
    {
        switch (kind) {
        case Kind::rejected: return "rejected(status: " + QByteArray::number(status) + ')';
        case Kind::noRefreshToken: return "noRefreshToken";
        case Kind::transient: return "transient";
        }
        return {};
    }

    Kind m_kind;
    int m_status;
    QByteArray m_what;
};
