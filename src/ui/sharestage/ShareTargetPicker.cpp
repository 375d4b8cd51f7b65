/*
 * Runs one choice at a time from request to answer. choose fills the list, creates the Choice and
 * shows the window; share, shareRow, cancel or closing the window then lead to settle, which
 * resolves the Choice that answer waits on. A non-null m_choice is what makes the picker open, so
 * it is set when a choice starts and taken away before its answer is given.
 */
#include "ui/sharestage/ShareTargetPicker.h"

#include "foundation/Localization.h"
#include "ui/kit/HostedView.h"
#include "ui/kit/ViewLocalization.h"

#include <QQuickView>

ShareTargetPicker::ShareTargetPicker(QObject *parent)
    : QObject(parent)
{
}

ShareTargetPicker::~ShareTargetPicker()
{
    // Whoever awaits the choice gets an empty answer instead of waiting on a picker that no longer
    // exists.
    if (m_choice) {
        std::exchange(m_choice, nullptr)->resolve(std::nullopt);
    }
}

// Not a coroutine itself: the list, m_choice and the window are set up before it returns. The wait
// lives in answer, which is static and shares ownership of the Choice, so it does not rely on the
// picker staying alive.
QCoro::Task<std::optional<CaptureTarget>> ShareTargetPicker::choose(QList<CaptureTarget> targets)
{
    if (m_choice) {
        present();
        return refusal(QStringLiteral("a screen or window is already being chosen"));
    }
    m_targets.setTargets(std::move(targets));
    m_choice = Choice::create();
    emit isOpenChanged();
    present();
    return answer(m_choice);
}

X11CaptureSource::Chooser ShareTargetPicker::chooser(QPointer<ShareTargetPicker> picker)
{
    // The guarded pointer is tested at each call, since the picker may be destroyed after the
    // chooser was handed out.
    return [picker](QList<CaptureTarget> targets) {
        if (!picker) {
            return refusal(QStringLiteral("the share picker is gone"));
        }
        return picker->choose(std::move(targets));
    };
}

QCoro::Task<std::optional<CaptureTarget>> ShareTargetPicker::answer(std::shared_ptr<Choice> choice)
{
    std::optional<CaptureTarget> target = co_await choice->wait();
    co_return target;
}

QCoro::Task<std::optional<CaptureTarget>> ShareTargetPicker::refusal(QString reason)
{
    // The co_return below is not reached, but it makes this a coroutine, so the exception is kept
    // in the task and thrown where it is awaited, not at the call.
    throw CaptureError(reason.toStdString());
    co_return std::nullopt;
}

void ShareTargetPicker::share()
{
    if (const std::optional<CaptureTarget> target = m_targets.selectedTarget()) {
        settle(target);
    }
}

void ShareTargetPicker::shareRow(int row)
{
    // A row outside the list clears the selection, and share then leaves the choice open.
    m_targets.select(row);
    share();
}

void ShareTargetPicker::cancel()
{
    settle(std::nullopt);
}

// The window is made once and kept: every choice after the first opens at
// once.
void ShareTargetPicker::present()
{
    if (!m_window) {
        m_window = makeHostedView({}, QUrl(QStringLiteral("qrc:/qt/qml/Plendix/ShareStage/SharePickerView.qml")),
                                  {{QStringLiteral("picker"), QVariant::fromValue(this)}}, kSize);
        m_window->setFlags(Qt::Dialog);
        m_window->setMinimumSize(kSize);
        m_window->installEventFilter(this);
    }
    // Set on each showing, so a kept window takes the current language.
    m_window->setTitle(ViewLocalization::shared()->source().text(QStringLiteral("room.sharePicker.title")));
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool ShareTargetPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        cancel();
    }
    // The close event is not swallowed; the window still handles it after the choice is cancelled.
    return QObject::eventFilter(watched, event);
}

// The window goes before the answer does: whatever the answer starts may
// open a window of its own or ask again.
void ShareTargetPicker::settle(std::optional<CaptureTarget> target)
{
    if (!m_choice) {
        return;
    }
    // Taken out first, so isOpen is already false when the signal goes out, and a call that comes
    // back in here, as from a close event, ends at the check above.
    const std::shared_ptr<Choice> choice = std::exchange(m_choice, nullptr);
    if (m_window) {
        m_window->hide();
    }
    emit isOpenChanged();
    choice->resolve(std::move(target));
}
