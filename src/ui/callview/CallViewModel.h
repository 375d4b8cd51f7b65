#pragma once

#include "call/CallSession.h"
#include "call/CallState.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the call window decides itself rather than one of its parts: whether
// the share stage stands in for the bubble field, which notice heads the
// column, the field's page and where each bubble goes, and whether the chat
// panel is open. A chat request from outside the window (a notification, the
// floating panel) opens the chat and is then taken back.
class CallViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // The field's size, beside the chat panel and below the notices: the
    // field lays its bubbles out in it.
    Q_PROPERTY(QSizeF fieldSize READ fieldSize WRITE setFieldSize NOTIFY fieldChanged)
    Q_PROPERTY(bool isChatOpen READ isChatOpen WRITE setChatOpen NOTIFY isChatOpenChanged)
    Q_PROPERTY(bool showsStage READ showsStage NOTIFY showsStageChanged)
    // "reconnecting", "recording" or empty.
    Q_PROPERTY(QString leadNotice READ leadNotice NOTIFY leadNoticeChanged)
    // What the screen-share publisher last failed at; empty when nothing.
    Q_PROPERTY(QString shareError READ shareError NOTIFY shareErrorChanged)
    Q_PROPERTY(int page READ page NOTIFY fieldChanged)
    // The roster indices on the page: [shownBegin, shownEnd).
    Q_PROPERTY(int shownBegin READ shownBegin NOTIFY fieldChanged)
    Q_PROPERTY(int shownEnd READ shownEnd NOTIFY fieldChanged)
    Q_PROPERTY(int columns READ columns NOTIFY fieldChanged)
    Q_PROPERTY(int rows READ rows NOTIFY fieldChanged)
    Q_PROPERTY(double side READ side NOTIFY fieldChanged)
    // Counts every change of the field, for bindings that call bubbleFrame().
    Q_PROPERTY(int fieldRevision READ fieldRevision NOTIFY fieldChanged)

public:
    enum class LeadNotice { none, reconnecting, recording };

    explicit CallViewModel(QObject *parent = nullptr);

    // The reconnecting banner hides the recording indicator until the call
    // is connected again.
    static LeadNotice leadNoticeFor(CallState::Kind state, bool isRecording);

    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);
    QSizeF fieldSize() const { return m_fieldSize; }
    void setFieldSize(QSizeF size);
    bool isChatOpen() const { return m_isChatOpen; }
    void setChatOpen(bool isOpen);
    bool showsStage() const { return m_showsStage; }
    LeadNotice lead() const { return m_leadNotice; }
    QString leadNotice() const;
    QString shareError() const;
    int page() const { return m_page; }
    int shownBegin() const;
    int shownEnd() const;
    int columns() const;
    int rows() const;
    double side() const;
    int fieldRevision() const { return m_fieldRevision; }

    // The frame of a roster index's bubble in the field; empty when that
    // index is not on the page shown.
    Q_INVOKABLE QRectF bubbleFrame(int index) const;
    Q_INVOKABLE void toggleChat() { setChatOpen(!m_isChatOpen); }

signals:
    void sessionChanged();
    void fieldChanged();
    void isChatOpenChanged();
    void showsStageChanged();
    void leadNoticeChanged();
    void shareErrorChanged();

private:
    int participantCount() const;
    void followRoster();
    void takeChatRequest();
    void updateStage();
    void updateLeadNotice();
    void relayout();

    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QSizeF m_fieldSize;
    bool m_isChatOpen = false;
    bool m_showsStage = false;
    LeadNotice m_leadNotice = LeadNotice::none;
    int m_page = 0;
    int m_shownCount = 0;
    int m_fieldRevision = 0;
    QList<QRectF> m_frames;
};
