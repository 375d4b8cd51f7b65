/*
 * Translates a background effect to and from JSON, where "kind" decides whether a "source" is read
 * or written.
 */
#include "workspace/BackgroundEffect.h"

BackgroundEffect BackgroundEffect::fromJson(const JsonReader &reader)
{
    const QString kind = reader.string(QStringLiteral("kind"));
    if (kind == QLatin1String("blur")) {
        return blur();
    }
    if (kind == QLatin1String("image")) {
        return image(reader.string(QStringLiteral("source")));
    }
    // A kind such as "video" ends here, and toJson then writes it back as "none".
    return {};
}

QJsonObject BackgroundEffect::toJson() const
{
    switch (m_kind) {
    case Kind::none: return {{QStringLiteral("kind"), QStringLiteral("none")}};
    case Kind::blur: return {{QStringLiteral("kind"), QStringLiteral("blur")}};
    case Kind::image: return {{QStringLiteral("kind"), QStringLiteral("image")}, {QStringLiteral("source"), m_source}};
    }
    return {};
}
