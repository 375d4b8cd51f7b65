#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <optional>

// Only the names: GStreamer's headers stay in the sources that use them.
typedef struct _GError GError;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;

// What every pipeline of the process shares, the local devices' and the
// peer connections' alike.
namespace GStreamerToolkit {

// Starts GStreamer for the whole process and checks that the named elements
// are installed; throws MediaRoomError when it cannot.
void start(std::initializer_list<const char *> requiredElements = {});

// The error's message, or a general one for none; frees the error.
QString takeErrorText(GError *error);

// The text GLib handed over ("transfer full"); frees it.
QString takeText(char *text);
// The text a string property of a GLib object holds; empty for none.
QString textProperty(void *object, const char *name);

// What a message on a pipeline's bus says, as far as those who watch a
// pipeline act on it, whichever thread they read it on.
struct BusMessage
{
    enum class Kind { other, error, endOfStream, pipelinePlaying };
    Kind kind = Kind::other;
    // An error's element and text.
    QString source;
    QString text;
};
// pipelinePlaying: the pipeline itself, not an element in it, now plays.
BusMessage readBusMessage(GstMessage *message);

// Whether the element was made by the factory of this name, as an element
// a bin makes of its own is told apart.
bool isMadeBy(GstElement *element, const char *factoryName);

// Links source to sink. A link that fails is written to the call log, after
// the context given, and false returned: it is known where it happens rather
// than found later as silence or a stalled stream.
bool link(GstElement *source, GstElement *sink, const QString &context);
bool link(GstPad *source, GstPad *sink, const QString &context);
// Without asking either side for its formats: for pads whose formats are
// fixed, where asking would reach a sound server that may not answer.
bool linkUnchecked(GstPad *source, GstPad *sink, const QString &context);

// Pictures handed between GStreamer and Qt without copying their pixels, in
// the one format both name alike on a little-endian machine: GStreamer's BGRx
// is Qt's 32-bit RGB.
// The buffer's pixels as an image that holds the buffer until its last copy
// goes; a null image for a buffer that cannot be read or is too short for
// that size and row length. The image is read only: a change copies it.
QImage imageOf(GstBuffer *buffer, QSize size, int stride);
// A buffer of the image's pixels that holds the image until GStreamer lets
// it go, with its row length in the buffer's video description.
GstBuffer *bufferOf(const QImage &image);

// A running time of the element's pipeline as a time of the steady clock
// (nanoseconds, as MediaVideoTrack counts them), and back, so that a time
// taken in one pipeline can be stamped in another; none while the element has
// no clock. Exact where the pipeline runs on GStreamer's monotonic system
// clock, which is the steady clock itself; else read across both clocks now.
std::optional<qint64> steadyTimeOf(GstElement *element, quint64 runningTime);
std::optional<quint64> runningTimeOf(GstElement *element, qint64 steadyTime);

} // namespace GStreamerToolkit
