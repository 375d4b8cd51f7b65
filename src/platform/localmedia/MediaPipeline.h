#pragma once

#include <QString>

#include <functional>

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
    // Stops the pipeline, so no streaming thread runs after it returns.
    ~MediaPipeline();
    MediaPipeline(const MediaPipeline &) = delete;
    MediaPipeline &operator=(const MediaPipeline &) = delete;

    // Borrowed; null when no element has that name.
    GstElement *element(const char *name) const;
    GstElement *bin() const { return m_pipeline; }

    // Called on the main thread, once: with the first error, or when the
    // stream ends, which a live device does only when it went away.
    void onFailure(std::function<void(const QString &reason)> failed) { m_failed = std::move(failed); }

    // Throws MediaRoomError when it cannot start playing; a live source may
    // still fail later, through onFailure.
    void play();

    // Makes sure GStreamer is initialised; throws MediaRoomError when it
    // cannot be.
    static void initialise();

private:
    static int busMessage(struct _GstBus *bus, struct _GstMessage *message, void *self);
    void fail(const QString &reason);

    GstElement *m_pipeline = nullptr;
    unsigned m_watch = 0;
    std::function<void(const QString &)> m_failed;
};
