#pragma once

#include "platform/capture/CaptureSource.h"
#include "platform/mediaroom/MediaRoom.h"
#include "share/ShareCaptureOutput.h"
#include "share/ShareName.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// The local side of screen sharing: the user picks a screen or a window,
// its frames feed a screen-share track, and the track is published into
// the call once the first frame exists. At most three local shares exist at
// a time, counting those still starting. One lives beside the call engine
// for the whole run and follows it from call to call. Main thread only.
class ScreenSharePublisher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPickerOpen READ isPickerOpen NOTIFY isPickerOpenChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QStringList publishedShareIds READ publishedShareIds NOTIFY publishedChanged)

public:
    using Sleep = ShareCaptureOutput::Sleep;

    // One published share.
    struct Capture
    {
        QString trackName;
        ShareSurface surface = ShareSurface::monitor;
        std::optional<quint32> displayId;
    };

    static constexpr int kMostShares = 3;
    // A capture that shows nothing for this long is given up.
    static constexpr std::chrono::milliseconds kFirstFrameTimeLimit {10000};
    static const MediaVideoPublishOptions kPublishOptions;

    // sleep times the wait for a first frame; none waits in real time.
    explicit ScreenSharePublisher(Sleep sleep = {}, QObject *parent = nullptr);
    ~ScreenSharePublisher() override;

    // Nothing can be shared until a source is set.
    void setCaptureSource(std::unique_ptr<CaptureSource> source);
    CaptureSource *captureSource() const { return m_source.get(); }

    // The room shares are published into; set on every connection. Held
    // weakly.
    void setRoom(MediaRoom *room);
    MediaRoom *room() const { return m_room; }

    bool isPickerOpen() const { return m_isPickerOpen; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    // By share id, the sid of the share's publication.
    const QMap<QString, Capture> &published() const { return m_published; }
    QStringList publishedShareIds() const { return m_published.keys(); }
    // Capture attempts begun; the number in the next share's track name.
    int counter() const { return m_counter; }
    // The live capture outputs, published or still starting.
    int outputCount() const { return int(m_outputs.size()); }

    // Opens the picker, or says that no more screens can be shared.
    Q_INVOKABLE void presentPicker();
    // Never fails; an id that is not published changes nothing.
    QCoro::Task<> stop(QString shareId);
    // Ends every share and every attempt still starting, so nothing of this
    // call is published later, here or into the next call.
    QCoro::Task<> stopAll();
    // Drops the shares the room no longer lists for the local participant.
    void reconcile(const MediaRoom &room);

signals:
    void isPickerOpenChanged();
    void lastErrorChanged();
    void publishedChanged();
    void counterChanged();

private:
    using Output = std::shared_ptr<ShareCaptureOutput>;

    static QCoro::Task<> picking(QPointer<ScreenSharePublisher> self);
    static QCoro::Task<> beginCapture(QPointer<ScreenSharePublisher> self, CaptureTarget target);
    static QCoro::Task<> stopping(QPointer<ScreenSharePublisher> self, QString shareId);
    static QCoro::Task<> stoppingAll(QPointer<ScreenSharePublisher> self);
    static QCoro::Task<> endingOutside(QPointer<ScreenSharePublisher> self, QUuid id, QString reason);
    static QCoro::Task<> stopQuietly(Output output);
    // Ends an attempt that never got published; an error is reported, a
    // cancel is not.
    static QCoro::Task<> endAttempt(QPointer<ScreenSharePublisher> self, Output output, std::optional<QString> error);

    bool isCurrent(const Output &output) const { return output->generation() == m_generation; }
    qsizetype sharesAndAttempts() const { return m_outputs.size(); }
    void removeOutput(const ShareCaptureOutput *output);
    std::optional<Output> outputFor(const QString &shareId) const;
    void setPickerOpen(bool isOpen);
    void setLastError(const std::optional<QString> &error);

    Sleep m_sleep;
    std::unique_ptr<CaptureSource> m_source;
    QPointer<MediaRoom> m_room;
    bool m_isPickerOpen = false;
    std::optional<QString> m_lastError;
    QMap<QString, Capture> m_published;
    int m_counter = 0;
    QList<Output> m_outputs;
    // Moves on when the call is left, so attempts of that call end.
    quint64 m_generation = 0;
};
