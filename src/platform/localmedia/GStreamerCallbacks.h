#pragma once

// GStreamer's headers, which come before Qt's: include this only where a
// source includes GStreamer's.
#include <gst/gst.h>

#include <type_traits>
#include <utility>

// How GStreamer is handed a C++ callback and the data it calls back with, the
// same way everywhere: GStreamer holds a copy of the data for as long as it
// may call back, and frees it through the destroy notification it takes
// beside it. A callback that may outlive its object holds a weak link to it
// as that data, never the object itself.
namespace GStreamerToolkit {

template<typename Data> gpointer hold(Data data)
{
    return new Data(std::move(data));
}

// The destroy notification for what hold() made.
template<typename Data> void release(gpointer held)
{
    delete static_cast<Data *>(held);
}

template<typename Data> Data &held(gpointer data)
{
    return *static_cast<Data *>(data);
}

template<typename... Types> using LastOf = typename decltype((std::type_identity<Types> {}, ...))::type;

// Connects callback to the instance's signal with its own copy of data. GLib
// cannot check a callback against the signal, but the compiler checks what
// it can: the callback takes the instance's type first and the data's last.
template<typename Instance, typename Data, typename Return, typename... Arguments>
gulong connectSignal(Instance *instance, const char *signal, Return (*callback)(Instance *, Arguments...), Data data,
                     GConnectFlags flags = GConnectFlags(0)) requires std::is_same_v<LastOf<Arguments...>, Data *>
{
    return g_signal_connect_data(
        instance, signal, reinterpret_cast<GCallback>(callback), hold(std::move(data)),
        [](gpointer held, GClosure *) { release<Data>(held); }, flags);
}

// A callback that needs no data: it takes the instance's type first and
// GLib's untyped data, null, last.
template<typename Instance, typename Return, typename... Arguments>
gulong connectSignal(Instance *instance, const char *signal, Return (*callback)(Instance *, Arguments...),
                     GConnectFlags flags = GConnectFlags(0)) requires std::is_same_v<LastOf<Arguments...>, gpointer>
{
    return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(callback), nullptr, nullptr, flags);
}

} // namespace GStreamerToolkit
