#pragma once

#include <QString>

// Puts an outside value (an id, a slug, an instant-room code, a participant
// identity) into a REST path so that it stays exactly one segment: whatever
// it holds, it cannot climb to another endpoint or start a query or fragment.
namespace PathSegment {

// Percent-encodes every character outside the URL path set, and "/" besides,
// as the bytes of its UTF-8 form. The empty value, "." and ".." would name
// another resource, so they throw an APIError of status 0 instead.
QString encode(const QString &value);

} // namespace PathSegment
