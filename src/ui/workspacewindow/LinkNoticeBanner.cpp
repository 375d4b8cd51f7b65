/*
 * Presents the current link notice as texts and passes its action and dismissal on. Nothing is
 * cached: each getter reads the notice and the language anew, and a change of either emits the one
 * signal all properties share, so the view reads them again.
 */
#include "ui/workspacewindow/LinkNoticeBanner.h"

#include "foundation/Localization.h"
#include "links/LinkNotices.h"

LinkNoticeBanner::LinkNoticeBanner(LinkNotices &notices, Localization &localization, QObject *parent)
    : QObject(parent)
    , m_notices(&notices)
    , m_localization(&localization)
{
    connect(&notices, &LinkNotices::noticeChanged, this, &LinkNoticeBanner::changed);
    connect(&localization, &Localization::localeChanged, this, &LinkNoticeBanner::changed);
}

bool LinkNoticeBanner::isShown() const
{
    // False too once the notices object is gone, which lets the getters below use it after this
    // test.
    return m_notices && m_notices->notice();
}

QString LinkNoticeBanner::title() const
{
    return isShown() ? m_localization->text(QStringLiteral("workspace.joinByLink.linkFailedTitle")) : QString();
}

QString LinkNoticeBanner::message() const
{
    return isShown() ? m_notices->notice()->failure.text(*m_localization) : QString();
}

QString LinkNoticeBanner::actionTitle() const
{
    // A notice without an action key gives an empty title.
    if (!isShown() || !m_notices->notice()->actionKey) {
        return {};
    }
    return m_localization->text(*m_notices->notice()->actionKey);
}

QString LinkNoticeBanner::dismissTitle() const
{
    return m_localization->text(QStringLiteral("room.ended.dismiss"));
}

void LinkNoticeBanner::runAction()
{
    if (m_notices) {
        m_notices->runAction();
    }
}

void LinkNoticeBanner::dismiss()
{
    if (m_notices) {
        m_notices->clear();
    }
}
