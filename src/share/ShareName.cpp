/*
 * Writes and reads the track names of screen shares: prefix, counter and suffix, then optionally a
 * bar and compact JSON with the surface under "s" and the label under "l". make() builds a name
 * and parse() takes one apart, both relying on the strings of rawValue(). describe() parses the
 * names of one participant's shares to choose how one of them is told apart from the others.
 */
#include "share/ShareName.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

const QString kPrefix = QStringLiteral("screen-share-");
const QString kSuffixAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
constexpr int kSuffixLength = 5;

QString randomSuffix()
{
    QString suffix;
    for (int i = 0; i < kSuffixLength; ++i) {
        // bounded() draws without bias over the alphabet.
        suffix.append(kSuffixAlphabet.at(QRandomGenerator::system()->bounded(int(kSuffixAlphabet.size()))));
    }
    return suffix;
}

// Offsets at which each user-perceived character ends.
QList<qsizetype> graphemeEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 past the end, so an empty text yields an empty list.
    while (finder.toNextBoundary() > 0) {
        ends.append(finder.position());
    }
    return ends;
}

QString trimmedHorizontally(const QString &text)
{
    const auto isHorizontalSpace = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isHorizontalSpace(text.at(first))) {
        ++first;
    }
    while (last > first && isHorizontalSpace(text.at(last - 1))) {
        --last;
    }
    return text.sliced(first, last - first);
}

} // namespace

QString rawValue(ShareSurface surface)
{
    switch (surface) {
    case ShareSurface::monitor: return QStringLiteral("monitor");
    case ShareSurface::window: return QStringLiteral("window");
    case ShareSurface::browser: return QStringLiteral("browser");
    }
    return {};
}

std::optional<ShareSurface> shareSurface(const QString &raw)
{
    // Reading goes through rawValue(), so both directions share one set of strings. A new surface
    // has to join this list as well as the switch above.
    for (ShareSurface surface : {ShareSurface::monitor, ShareSurface::window, ShareSurface::browser}) {
        if (rawValue(surface) == raw) {
            return surface;
        }
    }
    return std::nullopt;
}

namespace ShareName {

QString make(int counter, const std::optional<ShareSourceInfo> &info, const std::optional<QString> &suffix)
{
    const QString name = kPrefix + QString::number(counter) + u'-' + suffix.value_or(randomSuffix());
    // A name without source information has no bar, and parse() gives no value for it.
    if (!info || (!info->surface && !info->label)) {
        return name;
    }
    QJsonObject source;
    if (info->surface) {
        source.insert(QStringLiteral("s"), rawValue(*info->surface));
    }
    if (info->label) {
        source.insert(QStringLiteral("l"), truncate(*info->label));
    }
    return name + u'|' + QString::fromUtf8(QJsonDocument(source).toJson(QJsonDocument::Compact));
}

QString truncate(const QString &label)
{
    const QList<qsizetype> ends = graphemeEnds(label);
    if (ends.size() <= kLongestLabel) {
        return label;
    }
    // The ellipsis counts as a character: of 31 characters, ends.at(28) keeps the first 29, and
    // the result is 30 long.
    return label.first(ends.at(kLongestLabel - 2)) + QChar(0x2026);
}

std::optional<ShareSourceInfo> parse(const std::optional<QString> &name)
{
    static const QRegularExpression prefixPattern(QStringLiteral("^screen-share-[0-9]+-[a-z0-9]+$"));
    if (!name) {
        return std::nullopt;
    }
    // The first bar is the separator, since the prefix cannot contain one; a bar inside the label
    // stays part of the JSON.
    const qsizetype bar = name->indexOf(u'|');
    if (bar < 0 || !prefixPattern.match(name->first(bar)).hasMatch()) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(name->sliced(bar + 1).toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject source = document.object();
    ShareSourceInfo info;
    // A missing or unknown "s" leaves the surface empty without rejecting the name, as the label
    // alone is enough.
    info.surface = shareSurface(source.value(QStringLiteral("s")).toString());
    if (const QJsonValue label = source.value(QStringLiteral("l")); label.isString()) {
        if (QString trimmed = trimmedHorizontally(label.toString()); !trimmed.isEmpty()) {
            info.label = std::move(trimmed);
        }
    }
    if (!info.surface && !info.label) {
        return std::nullopt;
    }
    return info;
}

Descriptor describe(const QList<std::optional<QString>> &ownTrackNames, qsizetype position)
{
    if (ownTrackNames.size() < 2) {
        return Single {};
    }
    const auto byPosition = ByPosition {int(position) + 1};
    if (position < 0 || position >= ownTrackNames.size()) {
        return byPosition;
    }
    const std::optional<ShareSourceInfo> info = parse(ownTrackNames.at(position));
    if (!info) {
        return byPosition;
    }
    // A label wins over the surface, even when two shares carry the same label.
    if (info->label) {
        return Labelled {*info->label};
    }
    if (!info->surface) {
        return byPosition;
    }
    int ordinal = 0;
    // Labelled shares of the same surface count too: for window, monitor, window, the share at
    // position 2 gets ordinal 2.
    for (qsizetype i = 0; i <= position; ++i) {
        const std::optional<ShareSourceInfo> other = parse(ownTrackNames.at(i));
        if (other && other->surface == info->surface) {
            ++ordinal;
        }
    }
    return BySurface {*info->surface, ordinal};
}

} // namespace ShareName
