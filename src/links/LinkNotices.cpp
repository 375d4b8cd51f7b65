/*
 * Holds at most one notice with its action, and signals observers when a notice differs from the
 * one before.
 */
#include "links/LinkNotices.h"

const QString LinkNotice::kLeaveAndJoinKey = QStringLiteral("workspace.joinByLink.leaveAndJoin");

LinkNotices::LinkNotices(QObject *parent)
    : QObject(parent)
{
}

void LinkNotices::set(std::optional<LinkNotice> notice, Action action)
{
    // Compared before the move below leaves notice unspecified.
    const bool changed = notice != m_notice;
    m_notice = std::move(notice);
    if (changed) {
        emit noticeChanged();
    }
    m_action = std::move(action);
}

void LinkNotices::runAction()
{
    Action taken = std::move(m_action);
    clear();
    if (taken) {
        taken();
    }
}
