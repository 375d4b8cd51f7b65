/*
 * Converts between the text of a presence frame and its parts, and can name a frame's event
 * without parsing it. Incoming bytes go through read(), which checks the envelope and hands event
 * and data to of(), where a "presence" payload becomes a snapshot and any other is passed on.
 * FrameScan serves eventName() alone: a cursor moves once over the text, and the first step that
 * fails ends the scan with no name.
 */
#include "workspace/PresenceFrame.h"

#include "workspace/PresenceEvents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

QJsonValue payload(const QJsonValue &data)
{
    // A missing "data" arrives here as an undefined value and becomes {} like a number or a text
    // would.
    return data.isObject() || data.isArray() ? data : QJsonValue(QJsonObject());
}

// Walks a frame's outer object by its structure alone: strings, nesting and
// the separators, never a number or a nested member's name.
class FrameScan
{
public:
    explicit FrameScan(QStringView text)
        : m_text(text)
    {
    }

    // The result is a view into the scanned text, so it holds only as long as that text does.
    std::optional<QStringView> eventName()
    {
        std::optional<QStringView> event;
        if (!take(u'{')) {
            return std::nullopt;
        }
        if (take(u'}')) {
            return std::nullopt; // no event at all
        }
        // At least one member must follow, since an empty object has returned already. After a
        // comma the loop demands another name, so {"a":1,} yields nothing.
        do {
            const std::optional<QStringView> name = plainString();
            if (!name || !take(u':')) {
                return std::nullopt;
            }
            if (*name == u"event") {
                // Overwritten by each further "event" member. One that is no plain string ends the
                // scan, even when an earlier one was.
                event = plainString();
                if (!event) {
                    return std::nullopt;
                }
            } else if (!skipValue()) {
                return std::nullopt;
            }
        } while (take(u','));
        // Text after the closing brace spoils the result, as it would for the parser.
        if (!take(u'}') || !atEnd()) {
            return std::nullopt;
        }
        return event;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at])) {
            ++m_at;
        }
    }

    static bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    // Skips white space, then steps over the character only if it is the one wanted; otherwise the
    // cursor stays on it, so that another character can be tried.
    bool take(char16_t c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }

    // A string without escapes, as its text; nothing for any other value.
    std::optional<QStringView> plainString()
    {
        if (!take(u'"')) {
            return std::nullopt;
        }
        const qsizetype start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != u'"') {
            if (m_text[m_at] == u'\\') {
                return std::nullopt;
            }
            ++m_at;
        }
        if (m_at == m_text.size()) {
            return std::nullopt;
        }
        // The cursor steps over the closing quote, but the length is taken before that. For
        // "event" at the start of the text, start is 1 and the quote is at 6, giving 5 characters
        // and leaving the cursor at 7.
        return m_text.sliced(start, m_at++ - start);
    }

    // At the character after the opening quote. A payload is mostly the
    // insides of strings, so the closing quote is searched for as Qt searches
    // text (many characters at a time), and an escaped one passed over.
    bool skipStringRest()
    {
        while (true) {
            const qsizetype quote = m_text.indexOf(u'"', m_at);
            if (quote < 0) {
                return false;
            }
            m_at = quote + 1;
            qsizetype backslashes = 0;
            // Counts the run of backslashes right before the quote; it cannot run past the opening
            // quote. After a\" the count is 1, so the quote is escaped and the search goes on;
            // after a\\" it is 2, the backslashes escape each other, and the string ends.
            while (quote - backslashes - 1 >= 0 && m_text[quote - backslashes - 1] == u'\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                return true;
            }
        }
    }

    bool skipValue()
    {
        skipSpace();
        if (m_at == m_text.size()) {
            return false;
        }
        const QChar first = m_text[m_at];
        if (first == u'"') {
            ++m_at;
            return skipStringRest();
        }
        if (first == u'{' || first == u'[') {
            return skipNested();
        }
        // A number, true, false or null runs up to white space, a comma or the closing brace,
        // which is left for the caller to take.
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != u',' && m_text[m_at] != u'}') {
            ++m_at;
        }
        return true;
    }

    bool skipNested()
    {
        // Entered with the cursor on the opening bracket, so the first round makes the depth 1.
        // {"a":[1]} goes 1, 2, 1, 0 and ends there. Strings are skipped whole, so that brackets
        // inside them do not count.
        int depth = 0;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at++];
            if (c == u'"') {
                if (!skipStringRest()) {
                    return false;
                }
            } else if (c == u'{' || c == u'[') {
                ++depth;
            } else if ((c == u'}' || c == u']') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<QStringView> PresenceFrame::eventName(QStringView text)
{
    return FrameScan(text).eventName();
}

std::optional<PresenceFrame> PresenceFrame::read(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue event = object.value(QStringLiteral("event"));
    if (!event.isString()) {
        return std::nullopt;
    }
    return of(event.toString(), object.value(QStringLiteral("data")));
}

PresenceFrame PresenceFrame::of(const QString &event, const QJsonValue &data)
{
    if (event != QLatin1String("presence")) {
        return {event, payload(data), std::nullopt};
    }
    // The data stays {} even when the snapshot does not read, so an empty snapshot is the sole
    // sign of a bad "presence" payload.
    return {event, QJsonObject(), PresenceEvents::read<PresenceStore::Snapshot>(payload(data))};
}

QString PresenceFrame::write(const QString &event, const QMap<QString, QString> &payload)
{
    QJsonObject data;
    for (auto member = payload.cbegin(); member != payload.cend(); ++member) {
        data.insert(member.key(), member.value());
    }
    // Going through QJsonDocument escapes quotes and control characters in the values, which
    // joining texts by hand would not.
    const QJsonObject frame {{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}
