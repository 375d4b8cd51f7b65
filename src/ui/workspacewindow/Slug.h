#pragma once

#include <QString>

// The lower-case, dash-separated address part the service names rooms and
// workspaces by, proposed from a display name.
namespace Slug {

// Only a–z, 0–9 and single dashes, never a leading or trailing dash before
// the cut at 40 characters; empty when the name has no ASCII letter or digit.
QString from(const QString &name);

} // namespace Slug
