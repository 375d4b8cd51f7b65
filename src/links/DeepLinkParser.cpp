/*
 * Turns link text into routes. parse() takes an application link apart, cutting the scheme, then
 * the fragment, then dividing path from query. roomRoute() tries that first, then a web address,
 * then a bare path, and keeps only routes that lead to a room. Both end in classify(), which
 * splits the path, decodes each segment and matches the list against the rows of keywordRoute(); a
 * path that matches none becomes Web.
 */
#include "links/DeepLinkParser.h"

#include "foundation/BuildConfig.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

namespace {

const QString kAddressMark = QStringLiteral("://");

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The text with every escape decoded as UTF-8, or none when an escape is
// malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    // Escapes are gathered as bytes and decoded together, since one character can span several:
    // "%C3%A9" is two bytes but one "é".
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two more bytes: in "a%4" the "%" is at 1, and 1 + 2 reaches the size 3,
        // so the reads below would pass the end.
        if (i + 2 >= utf8.size()) {
            return std::nullopt;
        }
        const int high = hexValue(QLatin1Char(utf8[i + 1]));
        const int low = hexValue(QLatin1Char(utf8[i + 2]));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// One bad escape keeps the whole text undecoded: "%41%" stays as it is and does not become "A%".
QString decodedOrUnchanged(const QString &text)
{
    return percentDecoded(text).value_or(text);
}

// A payload of "." or ".." would name a neighbouring resource once it is put
// into a REST path, so a row that would carry one does not match.
bool arePayloads(const QStringList &segments)
{
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

std::optional<DeepLinkRoute> keywordRoute(const QStringList &s)
{
    // The count includes the keyword: 3 for "r" means exactly two payloads, so "/r/a" and
    // "/r/a/b/c" match no row.
    const auto is = [&s](qsizetype count, const char *keyword) {
        return s.size() == count && s.first() == QLatin1String(keyword) && arePayloads(s.mid(1));
    };
    // Emptiness must be tested before first() is called. "home" and "settings" match whatever
    // follows them, so "/home/x" is Home too.
    if (s.isEmpty() || s.first() == QLatin1String("home")) {
        return DeepLinkRoute {DeepLinkRoute::Home {}};
    }
    if (s.first() == QLatin1String("settings")) {
        return DeepLinkRoute {DeepLinkRoute::Settings {}};
    }
    if (is(2, "i")) {
        return DeepLinkRoute {DeepLinkRoute::Instant {s[1]}};
    }
    if (is(3, "r")) {
        return DeepLinkRoute {DeepLinkRoute::Room {s[1], s[2]}};
    }
    if (is(2, "w")) {
        return DeepLinkRoute {DeepLinkRoute::Workspace {s[1]}};
    }
    if (is(2, "workspaces")) {
        return DeepLinkRoute {DeepLinkRoute::WorkspaceById {s[1]}};
    }
    if (is(4, "workspaces") && s[2] == QLatin1String("rooms")) {
        return DeepLinkRoute {DeepLinkRoute::RoomById {s[1], s[3]}};
    }
    return std::nullopt;
}

std::optional<DeepLinkRoute> onlyRoomRoute(const DeepLinkRoute &route)
{
    if (route.leadsToRoom()) {
        return route;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeepLink> DeepLinkParser::parse(const QString &text, const QSet<QString> &schemes)
{
    // Only the comparison is in lower case; the rest is cut from the text itself, so slugs and
    // codes keep their case.
    const QString lowered = text.toLower();
    qsizetype prefixLength = -1;
    for (const QString &scheme : schemes) {
        const QString prefix = scheme + kAddressMark;
        if (lowered.startsWith(prefix)) {
            prefixLength = prefix.size();
            break;
        }
    }
    if (prefixLength < 0) {
        return std::nullopt;
    }
    QString rest = text.mid(prefixLength);
    rest.truncate(rest.indexOf(QLatin1Char('#')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('#')));
    // Leading slashes are reduced to one, so "://r/a/b" and ":///r/a/b" both give "/r/a/b".
    qsizetype firstKept = 0;
    while (firstKept < rest.size() && rest[firstKept] == QLatin1Char('/')) {
        ++firstKept;
    }
    const QString pathAndQuery = QLatin1Char('/') + rest.mid(firstKept);
    // Tested after the fragment is cut, so "://" in the fragment does not refuse the link, while
    // in the path or query it does.
    if (pathAndQuery.contains(kAddressMark)) {
        return std::nullopt;
    }
    const qsizetype questionMark = pathAndQuery.indexOf(QLatin1Char('?'));
    const QString path = questionMark < 0 ? pathAndQuery : pathAndQuery.left(questionMark);
    const QString query = questionMark < 0 ? QString() : pathAndQuery.mid(questionMark + 1);
    return DeepLink {classify(path), value(QStringLiteral("handoff"), query)};
}

std::optional<DeepLinkRoute> DeepLinkParser::roomRoute(const QString &pastedText)
{
    return roomRoute(pastedText, BuildConfig::current().urlSchemes);
}

std::optional<DeepLinkRoute> DeepLinkParser::roomRoute(const QString &pastedText, const QSet<QString> &schemes)
{
    const QString text = pastedText.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // An application link settles the matter: one that leads elsewhere, such as to settings, gives
    // none, and the forms below are not tried.
    if (const std::optional<DeepLink> link = parse(text, schemes)) {
        return onlyRoomRoute(link->route);
    }
    const QUrl address(text, QUrl::StrictMode);
    if (address.isValid()
        && (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http"))) {
        // Still encoded: the grammar decodes each segment once, so an escaped
        // "/" stays inside its segment and nothing is decoded twice.
        return onlyRoomRoute(classify(address.path(QUrl::FullyEncoded)));
    }
    if (text.startsWith(QLatin1Char('/'))) {
        return onlyRoomRoute(classify(text));
    }
    return std::nullopt;
}

DeepLinkRoute DeepLinkParser::classify(const QString &path)
{
    QStringList segments;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments.append(decodedOrUnchanged(segment));
    }
    // Web carries the path as it came, still encoded, not the decoded segments.
    return keywordRoute(segments).value_or(DeepLinkRoute {DeepLinkRoute::Web {path}});
}

std::optional<QString> DeepLinkParser::value(const QString &key, const QString &query)
{
    for (const QString &piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // A piece without "=" or with nothing after it is passed over, so "handoff=&handoff=x"
        // gives "x". Keys are compared undecoded.
        if (equals < 0 || equals == piece.size() - 1 || piece.left(equals) != key) {
            continue;
        }
        // Plus signs go first: "a+b%2Bc" becomes "a b%2Bc", then "a b+c". Decoding first would
        // turn the escaped plus into a space too.
        QString spaced = piece.mid(equals + 1);
        spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
        const QString decoded = decodedOrUnchanged(spaced);
        if (decoded.isEmpty()) {
            return std::nullopt;
        }
        return decoded;
    }
    return std::nullopt;
}
