#pragma once

// GStreamer's headers, which come before Qt's: include this only where a
// source includes GStreamer's.
#include <gst/gst.h>

#include "platform/localmedia/GstRef.h"

// Objects of GLib's type system: elements, pads, buses, and the parts of
// webrtcbin and libnice, whether GStreamer objects or plain GLib ones.
template<typename T> struct GObjectRefs
{
    static T *ref(T *object) { return static_cast<T *>(g_object_ref(object)); }
    static T *sink(T *object) { return static_cast<T *>(g_object_ref_sink(object)); }
    static void unref(T *object) { g_object_unref(object); }
};

// GStreamer's light counted objects: caps, buffers, samples, messages, promises.
template<typename T> struct GstMiniObjectRefs
{
    static T *ref(T *object) { return reinterpret_cast<T *>(gst_mini_object_ref(GST_MINI_OBJECT_CAST(object))); }
    static void unref(T *object) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(object)); }
};

template<> struct GstRefTraits<GstElement> : GObjectRefs<GstElement>
{
};
template<> struct GstRefTraits<GstElementFactory> : GObjectRefs<GstElementFactory>
{
};
template<> struct GstRefTraits<GstPad> : GObjectRefs<GstPad>
{
};
template<> struct GstRefTraits<GstBus> : GObjectRefs<GstBus>
{
};

template<> struct GstRefTraits<GstCaps> : GstMiniObjectRefs<GstCaps>
{
};
template<> struct GstRefTraits<GstBuffer> : GstMiniObjectRefs<GstBuffer>
{
};
template<> struct GstRefTraits<GstSample> : GstMiniObjectRefs<GstSample>
{
};
template<> struct GstRefTraits<GstMessage> : GstMiniObjectRefs<GstMessage>
{
};
template<> struct GstRefTraits<GstPromise> : GstMiniObjectRefs<GstPromise>
{
};

template<> struct GstRefTraits<GBytes>
{
    static GBytes *ref(GBytes *bytes) { return g_bytes_ref(bytes); }
    static void unref(GBytes *bytes) { g_bytes_unref(bytes); }
};

// Kinds that are not counted have one owner, which frees them: no copy.
template<> struct GstRefTraits<GstStructure>
{
    static void unref(GstStructure *structure) { gst_structure_free(structure); }
};
template<> struct GstRefTraits<GstIterator>
{
    static void unref(GstIterator *iterator) { gst_iterator_free(iterator); }
};

// The object a property holds, with the reference of its own g_object_get
// gives ("transfer full"); empty for none.
template<typename T> GstRef<T> objectProperty(gpointer object, const char *name)
{
    T *value = nullptr;
    g_object_get(object, name, &value, nullptr);
    return GstRef<T>::adopt(value);
}
