#pragma once

#include "call/CuePlayer.h"
#include "service/LiveKitGrant.h"
#include "service/WorkspacesAPI.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <exception>
#include <optional>

class Localization;

// The call's recording and lock: asked of the service, learnt from the room's
// metadata. A refused or failed request ends in a notice for the user. The
// call engine owns one for its whole run. Lives on the main thread.
class CallRecordingAndLock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns the recording and lock.")
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(QString lockedByName READ lockedByName NOTIFY lockedByNameChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString recordingStartedByName READ recordingStartedByName NOTIFY recordingStartedByNameChanged)
    Q_PROPERTY(bool isChangingRecording READ isChangingRecording NOTIFY isChangingRecordingChanged)
    Q_PROPERTY(bool isChangingLock READ isChangingLock NOTIFY isChangingLockChanged)

public:
    // localization must outlive this.
    CallRecordingAndLock(WorkspacesAPI api, const Localization &localization, QObject *parent = nullptr);

    bool isLocked() const { return m_isLocked; }
    // Empty when nobody is named.
    const QString &lockedByName() const { return m_lockedByName; }
    bool isRecording() const { return m_isRecording; }
    const QString &recordingStartedByName() const { return m_recordingStartedByName; }
    bool isChangingRecording() const { return m_isChangingRecording; }
    bool isChangingLock() const { return m_isChangingLock; }

    // Asked of the service for the call of the grant. Nothing happens
    // without a grant that allows it or while a request of the same kind is
    // under way.
    QCoro::Task<> setRecording(std::optional<LiveKitGrant> grant, bool recording);
    QCoro::Task<> setLocked(std::optional<LiveKitGrant> grant, bool locked);

    // The first metadata reading of a new connection sets the recording flag
    // without a cue, whatever it finds.
    void beginConnection() { m_hasReadRecordingFlag = false; }
    void applyRoomMetadata(const QString &metadata);
    // An answer that comes once the call is over belongs to no call: the
    // requests under way are let go of.
    void endCall();

signals:
    void isLockedChanged();
    void lockedByNameChanged();
    void isRecordingChanged();
    void recordingStartedByNameChanged();
    void isChangingRecordingChanged();
    void isChangingLockChanged();
    // A recording that started or stopped during the connection.
    void cueRequested(CallCue cue);
    // What the user should know about a request that failed.
    void requestFailed(const QString &notice);

private:
    // Why a request to the service failed, for the log and for the user.
    struct RequestFailure
    {
        QString description;
        std::optional<QString> serviceMessage;

        static RequestFailure of(const std::exception &error);
    };

    static QCoro::Task<> changingRecording(QPointer<CallRecordingAndLock> self, std::optional<LiveKitGrant> grant,
                                           bool recording);
    static QCoro::Task<> changingLock(QPointer<CallRecordingAndLock> self, std::optional<LiveKitGrant> grant,
                                      bool locked);
    static bool isCurrent(const QPointer<CallRecordingAndLock> &self, quint64 call);
    // The service's own words when it gave a reason, a text of ours otherwise.
    QString noticeFor(const RequestFailure &failure, const QString &fallbackKey) const;
    // Sounds a change only after the first reading of the connection.
    void applyRecordingFlag(bool isRecording);
    void setIsLocked(bool isLocked);
    void setLockedByName(const QString &name);
    void setIsRecording(bool isRecording);
    void setRecordingStartedByName(const QString &name);
    void setIsChangingRecording(bool isChanging);
    void setIsChangingLock(bool isChanging);

    WorkspacesAPI m_api;
    const Localization &m_localization;
    // Moves on whenever a call ends, so late answers to it are dropped.
    quint64 m_callGeneration = 0;
    bool m_isLocked = false;
    QString m_lockedByName;
    bool m_isRecording = false;
    QString m_recordingStartedByName;
    // A metadata reading of this connection has set m_isRecording.
    bool m_hasReadRecordingFlag = false;
    bool m_isChangingRecording = false;
    bool m_isChangingLock = false;
};
