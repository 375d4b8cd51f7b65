#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// What a screen share shows.
enum class ShareSurface { monitor, window, browser };

QString rawValue(ShareSurface surface);
std::optional<ShareSurface> shareSurface(const QString &rawValue);

// The source information a share's track name may carry.
struct ShareSourceInfo
{
    std::optional<ShareSurface> surface;
    std::optional<QString> label;

    bool operator==(const ShareSourceInfo &) const = default;
};

// The track names of screen shares. Every client reads the names other
// clients wrote, so the form is followed exactly; a name that cannot be read
// gives no value, never an error.
namespace ShareName {

// The label stands for itself.
struct Labelled
{
    QString label;
    bool operator==(const Labelled &) const = default;
};
// The ordinal-th share of this surface among the participant's shares.
struct BySurface
{
    ShareSurface surface;
    int ordinal;
    bool operator==(const BySurface &) const = default;
};
// The position-th share of the participant, from 1.
struct ByPosition
{
    int position;
    bool operator==(const ByPosition &) const = default;
};
// The participant's only share.
struct Single
{
    bool operator==(const Single &) const = default;
};
using Descriptor = std::variant<Labelled, BySurface, ByPosition, Single>;

// Longest label a name carries, in user-perceived characters.
constexpr int kLongestLabel = 30;

// suffix: five characters of [a-z0-9]; none draws a fresh one.
QString make(int counter, const std::optional<ShareSourceInfo> &info, const std::optional<QString> &suffix = {});
QString truncate(const QString &label);
std::optional<ShareSourceInfo> parse(const std::optional<QString> &name);
// How the share at position stands apart among one participant's listed
// shares, given their track names in listing order.
Descriptor describe(const QList<std::optional<QString>> &ownTrackNames, qsizetype position);

} // namespace ShareName
