/*
 * Turns a flag on at each copy and starts a coroutine that turns it off after the wait, unless the
 * object was destroyed meanwhile.
 */
#include "ui/workspacewindow/CopyFeedback.h"

CopyFeedback::CopyFeedback(Sleeper sleep, QObject *parent)
    : QObject(parent)
    , m_sleep(std::move(sleep))
{
}

void CopyFeedback::copied()
{
    setDidCopy(true);
    clearLater(this, m_sleep);
}

QCoro::Task<> CopyFeedback::clearLater(QPointer<CopyFeedback> self, Sleeper sleep)
{
    co_await sleep(kDuration);
    if (self) {
        self->setDidCopy(false);
    }
}

void CopyFeedback::setDidCopy(bool didCopy)
{
    if (m_didCopy != didCopy) {
        m_didCopy = didCopy;
        emit didCopyChanged();
    }
}
