// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/gst.h>

#include "platform/localmedia/GStreamerToolkit.h"

#include "platform/mediaroom/MediaRoomError.h"

void GStreamerToolkit::start(std::initializer_list<const char *> requiredElements)
{
    // GStreamer starts on the first call and answers the later ones at once;
    // the elements are looked for on every call, as each caller names its own.
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        throw MediaRoomError(QStringLiteral("The media engine cannot start: %1").arg(takeErrorText(error)));
    }
    for (const char *element : requiredElements) {
        GstElementFactory *factory = gst_element_factory_find(element);
        if (!factory) {
            throw MediaRoomError(QStringLiteral("The media engine lacks GStreamer's %1: install "
                                                "gstreamer1.0-plugins-base, -good, -bad and gstreamer1.0-nice")
                                     .arg(QLatin1String(element)));
        }
        gst_object_unref(factory);
    }
}

QString GStreamerToolkit::takeErrorText(GError *error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return text;
}
