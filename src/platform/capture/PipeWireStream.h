#pragma once

#include "platform/capture/CaptureSource.h"

#include <QSize>

#include <spa/param/video/raw.h>
#include <spa/utils/hook.h>

#include <atomic>

struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_thread_loop;

// The frames of one PipeWire video node, read on a PipeWire thread of the
// stream's own over a connection the desktop portal opened.
class PipeWireStream : public CaptureStream
{
public:
    // Takes the connection's descriptor.
    PipeWireStream(int remoteDescriptor, quint32 node);
    ~PipeWireStream() override;

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;

private:
    // PipeWire's callbacks, on its thread.
    struct Callbacks;

    void connectStream();
    void halt();
    // Tells of an end that did not come from stop(), once.
    void reportStop(const QString &reason);

    int m_descriptor;
    quint32 m_node;
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_hook m_coreListener {};
    spa_hook m_streamListener {};
    bool m_isListeningToCore = false;
    std::atomic<bool> m_isOver = false;
    bool m_hasStreamed = false;
    // Negotiated on the PipeWire thread, read there only.
    spa_video_format m_format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize m_size {};
};
