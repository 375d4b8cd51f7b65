#pragma once

#include "foundation/JsonReader.h"

#include <QJsonObject>
#include <QString>

// What replaces the background behind the person: nothing, a blur, or a
// picture named by its source ("custom" for the user's own upload, else a
// preset's name). Only an image carries a source.
class BackgroundEffect
{
public:
    enum class Kind { none, blur, image };

    BackgroundEffect() = default;
    static BackgroundEffect blur() { return BackgroundEffect(Kind::blur, {}); }
    static BackgroundEffect image(QString source) { return BackgroundEffect(Kind::image, std::move(source)); }

    Kind kind() const { return m_kind; }
    const QString &source() const { return m_source; }

    // "kind" is required and so is "source" for an image; a kind the client
    // does not know reads as none rather than failing.
    static BackgroundEffect fromJson(const JsonReader &reader);
    QJsonObject toJson() const;

    bool operator==(const BackgroundEffect &) const = default;

private:
    BackgroundEffect(Kind kind, QString source)
        : m_kind(kind)
        , m_source(std::move(source))
    {
    }

    Kind m_kind = Kind::none;
    QString m_source;
};
