#pragma once

#include "platform/localmedia/GstRef.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Only the name: the GStreamer headers stay in the sources of this folder.
typedef struct _GstElement GstElement;

// One GStreamer pipeline, owned on the main thread: built from a launch line,
// its bus watched from the main thread's GLib context (which Qt's event loop
// runs), stopped and freed when it goes. Elements are found by the names the
// launch line gives them.
class MediaPipeline
{
public:
    // Throws MediaRoomError when GStreamer cannot build the line (an element
    // missing, say).
    explicit MediaPipeline(const QString &launchLine);
    // Stops the pipeline, so no streaming thread runs after it returns; one
    // that was played in the background is stopped there too (see below).
    ~MediaPipeline();
    MediaPipeline(const MediaPipeline &) = delete;
    MediaPipeline &operator=(const MediaPipeline &) = delete;

    // Borrowed; null when no element has that name.
    GstElement *element(const char *name) const;
    GstElement *bin() const { return m_pipeline.get(); }

    // Called on the main thread, once: with the first error, or when the
    // stream ends, which a live device does only when it went away.
    void onFailure(std::function<void(const QString &reason)> failed) { m_failed = std::move(failed); }

    // Throws MediaRoomError when it cannot start playing; a live source may
    // still fail later, through onFailure.
    void play();

    // Starts playing on one of GStreamer's threads and returns at once:
    // opening a device there may wait on it (a sound server that does not
    // answer holds it for half a minute). Playing is told through onPlaying,
    // not playing through onFailure. Such a pipeline also stops in the
    // background when this object goes, so whatever its streaming threads use
    // must live as long as the elements that use it (GStreamer's destroy
    // notifications tell when), not only as long as this object.
    void playInBackground();
    // The device of the named element, given once the pipeline is ready and
    // before it plays in the background; before playInBackground. GStreamer
    // 1.22's pulsesink, told its device while another in the process lets
    // their shared sound-server loop go, unlocks the loop after it is freed
    // and aborts the process; a ready one holds the loop itself.
    void nameDeviceOnceReady(const char *element, const QString &device);
    // Called on the main thread, once, when it plays.
    void onPlaying(std::function<void()> playing) { m_playing = std::move(playing); }

    // Its streaming threads run ahead of ordinary work while they stream
    // (AudioThreadPriority): for a pipeline that only moves sound. Before it
    // plays.
    void raiseStreamingThreads();

private:
    static int busMessage(struct _GstBus *bus, struct _GstMessage *message, void *self);
    void reportPlaying();
    void fail(const QString &reason);

    GstRef<GstElement> m_pipeline;
    unsigned m_watch = 0;
    std::function<void(const QString &)> m_failed;
    std::function<void()> m_playing;
    std::shared_ptr<struct PipelineStart> m_start;
};
