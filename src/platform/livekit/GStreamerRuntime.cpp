/*
 * Brings GStreamer up once per process and ends the process if the library or one of the listed
 * elements is missing.
 */
#include <gst/gst.h>

#include "platform/livekit/GStreamerRuntime.h"

#include <QtGlobal>

#include <mutex>

void GStreamerRuntime::ensureStarted()
{
    // Callers on other threads wait in call_once until the first has finished; later calls do
    // nothing.
    static std::once_flag started;
    std::call_once(started, [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qFatal("GStreamer does not start: %s", error ? error->message : "unknown error");
        }
        for (const char *element : {"webrtcbin", "nicesrc", "opusenc", "vp8enc", "appsrc", "decodebin"}) {
            GstElementFactory *factory = gst_element_factory_find(element);
            if (!factory) {
                qFatal("GStreamer's %s is missing: install gstreamer1.0-plugins-base, -good, -bad and "
                       "gstreamer1.0-nice",
                       element);
            }
            // The find returned a reference that is ours to drop.
            gst_object_unref(factory);
        }
    });
}
