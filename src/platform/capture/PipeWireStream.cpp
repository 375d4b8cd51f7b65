/*
 * Connects to a PipeWire node over a descriptor it owns and hands each readable picture to
 * onFrame. start() builds a loop thread, context, core and stream in that order, and halt() takes
 * them down in reverse. In between, PipeWire calls back on the loop's thread: a negotiated format
 * is remembered first, then used to read the buffers that follow. m_isOver is shared between the
 * threads and lets at most one end be reported, and none once halt() has begun. The descriptor is
 * used up by the first start, so a stream runs once.
 */
#include "platform/capture/PipeWireStream.h"

#include "platform/capture/PipeWireFrame.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <array>
#include <mutex>

namespace {

constexpr int kLargestSide = 16384;

void initialisePipeWire()
{
    // pw_init runs once per process, however many streams are started and from whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

void addRectangleRange(spa_pod_builder *builder, uint32_t key)
{
    spa_pod_frame choice {};
    spa_pod_builder_prop(builder, key, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    // A range choice is written as the preferred value, then the least, then the most.
    spa_pod_builder_rectangle(builder, 1920, 1080);
    spa_pod_builder_rectangle(builder, 1, 1);
    spa_pod_builder_rectangle(builder, kLargestSide, kLargestSide);
    spa_pod_builder_pop(builder, &choice);
}

void addFractionRange(spa_pod_builder *builder, uint32_t key, spa_fraction preferred, spa_fraction least,
                      spa_fraction most)
{
    spa_pod_frame choice {};
    spa_pod_builder_prop(builder, key, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(builder, preferred.num, preferred.denom);
    spa_pod_builder_fraction(builder, least.num, least.denom);
    spa_pod_builder_fraction(builder, most.num, most.denom);
    spa_pod_builder_pop(builder, &choice);
}

// What the stream accepts: raw video in one of the 32-bit layouts, any size,
// at most the capture rate.
const spa_pod *acceptedFormats(spa_pod_builder *builder)
{
    spa_pod_frame object {};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_frame formats {};
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(builder, &formats, SPA_CHOICE_Enum, 0);
    // The first value of an enum choice is its default, so the front layout is written here and
    // again as one of the alternatives in the loop.
    spa_pod_builder_id(builder, PipeWireFrame::kFormats.front());
    for (const spa_video_format format : PipeWireFrame::kFormats) {
        spa_pod_builder_id(builder, format);
    }
    spa_pod_builder_pop(builder, &formats);
    addRectangleRange(builder, SPA_FORMAT_VIDEO_size);
    const auto rate = uint32_t(CaptureSource::kFramesPerSecond);
    // A rate of 0/1 stands for a variable rate, which is preferred here. The maximum rate in the
    // next property then bounds it to between 1 and 30 frames a second.
    addFractionRange(builder, SPA_FORMAT_VIDEO_framerate, {0, 1}, {0, 1}, {rate, 1});
    addFractionRange(builder, SPA_FORMAT_VIDEO_maxFramerate, {rate, 1}, {1, 1}, {rate, 1});
    return static_cast<const spa_pod *>(spa_pod_builder_pop(builder, &object));
}

// Buffers in plain or shared memory, which this process can map and read.
const spa_pod *acceptedBuffers(spa_pod_builder *builder)
{
    spa_pod_frame object {};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_frame types {};
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(builder, &types, SPA_CHOICE_Flags, 0);
    // Each allowed memory type is one bit, so the two are offered together as a flags value.
    spa_pod_builder_int(builder, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    spa_pod_builder_pop(builder, &types);
    return static_cast<const spa_pod *>(spa_pod_builder_pop(builder, &object));
}

} // namespace

struct PipeWireStream::Callbacks
{
    static void coreError(void *data, uint32_t id, int, int, const char *message)
    {
        // Errors on other objects of the connection are passed over here; the stream tells of its
        // own through stateChanged.
        if (id == PW_ID_CORE) {
            static_cast<PipeWireStream *>(data)->reportStop(QStringLiteral("the PipeWire connection failed: ")
                                                            + QString::fromUtf8(message));
        }
    }

    static void stateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
    {
        auto *self = static_cast<PipeWireStream *>(data);
        switch (state) {
        case PW_STREAM_STATE_STREAMING: self->m_hasStreamed = true; break;
        case PW_STREAM_STATE_ERROR:
            self->reportStop(QStringLiteral("the screen cast stream failed: ") + QString::fromUtf8(error));
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            // Without earlier streaming, an unconnected state is no end of a capture and is not
            // reported.
            if (self->m_hasStreamed) {
                self->reportStop(QStringLiteral("the screen cast stream ended"));
            }
            break;
        default: break;
        }
    }

    static void paramChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<PipeWireStream *>(data);
        // A null param clears the format and carries nothing to parse.
        if (id != SPA_PARAM_Format || !param) {
            return;
        }
        spa_video_info_raw info {};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        // Stored before the buffers are agreed on, because process() needs both values to read a
        // picture.
        self->m_format = info.format;
        self->m_size = QSize(int(info.size.width), int(info.size.height));
        std::array<uint8_t, 256> space {};
        spa_pod_builder builder {};
        spa_pod_builder_init(&builder, space.data(), uint32_t(space.size()));
        const spa_pod *buffers = acceptedBuffers(&builder);
        pw_stream_update_params(self->m_stream, &buffers, 1);
    }

    static void process(void *data)
    {
        auto *self = static_cast<PipeWireStream *>(data);
        // Only the newest picture matters: older ones queued meanwhile go back.
        pw_buffer *newest = nullptr;
        // With A, B and C queued, taking B returns A and taking C returns B, which leaves C to be
        // read. Every buffer must be queued again, or the producer runs out of them.
        while (pw_buffer *buffer = pw_stream_dequeue_buffer(self->m_stream)) {
            if (newest) {
                pw_stream_queue_buffer(self->m_stream, newest);
            }
            newest = buffer;
        }
        if (!newest) {
            return;
        }
        const std::optional<QImage> frame = PipeWireFrame::toImage(*newest->buffer, self->m_format, self->m_size);
        // The frame has its own memory by now, so the buffer can go back before the handler runs,
        // and a slow handler does not hold it.
        pw_stream_queue_buffer(self->m_stream, newest);
        if (frame && self->onFrame && !self->m_isOver) {
            self->onFrame(*frame);
        }
    }
};

PipeWireStream::PipeWireStream(int remoteDescriptor, quint32 node)
    : m_descriptor(remoteDescriptor)
    , m_node(node)
{
}

PipeWireStream::~PipeWireStream()
{
    halt();
}

QCoro::Task<> PipeWireStream::start()
{
    try {
        connectStream();
    } catch (const CaptureError &) {
        // Releases whatever was built before the failure, the descriptor included, so a further
        // start() fails with the error for a used cast.
        halt();
        throw;
    }
    co_return;
}

QCoro::Task<> PipeWireStream::stop()
{
    halt();
    co_return;
}

void PipeWireStream::connectStream()
{
    if (m_descriptor < 0) {
        throw CaptureError("the screen cast was already used");
    }
    initialisePipeWire();
    m_loop = pw_thread_loop_new("plendix-cast", nullptr);
    m_context = m_loop ? pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0) : nullptr;
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        throw CaptureError("PipeWire cannot be used on this computer");
    }
    // The loop's thread is already running, so the objects below are made under its lock. Each way
    // out must unlock first, since halt() waits for that thread to finish.
    pw_thread_loop_lock(m_loop);
    // The connection owns the descriptor from here on, failed or not.
    m_core = pw_context_connect_fd(m_context, std::exchange(m_descriptor, -1), nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        throw CaptureError("the screen cast's PipeWire connection failed");
    }
    // PipeWire keeps a pointer to this table and does not copy it, so the table must outlive the
    // listener; the same holds for streamEvents.
    static const pw_core_events coreEvents = [] {
        pw_core_events events {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &Callbacks::coreError;
        return events;
    }();
    pw_core_add_listener(m_core, &m_coreListener, &coreEvents, this);
    // Tells halt() that the hook is linked and has to be removed.
    m_isListeningToCore = true;

    static const pw_stream_events streamEvents = [] {
        pw_stream_events events {};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Callbacks::stateChanged;
        events.param_changed = &Callbacks::paramChanged;
        events.process = &Callbacks::process;
        return events;
    }();
    m_stream = pw_stream_new(m_core, "plendix-screen-share",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_stream) {
        pw_thread_loop_unlock(m_loop);
        throw CaptureError("the screen cast stream cannot be made");
    }
    pw_stream_add_listener(m_stream, &m_streamListener, &streamEvents, this);
    // The format description is built in place here, so this storage must last until
    // pw_stream_connect has returned.
    std::array<uint8_t, 1024> space {};
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, space.data(), uint32_t(space.size()));
    const spa_pod *formats = acceptedFormats(&builder);
    // MAP_BUFFERS makes PipeWire map shared memory into this process, which gives
    // PipeWireFrame::toImage a data pointer to read.
    const int connected
        = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, m_node,
                            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &formats, 1);
    pw_thread_loop_unlock(m_loop);
    // Success means only that connecting has begun; a later failure arrives through stateChanged.
    if (connected < 0) {
        throw CaptureError("the screen cast stream cannot be connected");
    }
}

void PipeWireStream::reportStop(const QString &reason)
{
    // The exchange lets the first caller through alone: a core error followed by a stream error
    // calls onStopped once.
    if (!m_isOver.exchange(true) && onStopped) {
        onStopped(reason);
    }
}

// Can be repeated, and works on a half-built stream: each step tests its own member and resets it.
// It must not run on the loop's thread, for instance straight from a frame or stop handler,
// because it waits for that thread to end.
void PipeWireStream::halt()
{
    // An end we asked for is no outside stop.
    m_isOver = true;
    if (m_loop) {
        // Once the thread has ended no callback runs beside the teardown, so the steps below need
        // no lock.
        pw_thread_loop_stop(m_loop);
    }
    // The stream goes before the core it was made on, the core before its context, and the context
    // before the loop that drives it.
    if (m_stream) {
        pw_stream_destroy(std::exchange(m_stream, nullptr));
    }
    if (m_isListeningToCore) {
        spa_hook_remove(&m_coreListener);
        m_isListeningToCore = false;
    }
    if (m_core) {
        pw_core_disconnect(std::exchange(m_core, nullptr));
    }
    if (m_context) {
        pw_context_destroy(std::exchange(m_context, nullptr));
    }
    if (m_loop) {
        pw_thread_loop_destroy(std::exchange(m_loop, nullptr));
    }
    // Still held only when no connection was attempted; pw_context_connect_fd takes it otherwise.
    if (m_descriptor >= 0) {
        ::close(std::exchange(m_descriptor, -1));
    }
}
