#pragma once

#include "platform/capture/X11CaptureSource.h"
#include "service/SharedOutcome.h"
#include "ui/sharestage/ShareTargetListModel.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQuickView;

// The window where the user chooses a screen or window to share, where the
// desktop offers no picker of its own. One choice at a time: asked again
// while the window is open, it brings the window to the front and refuses
// the second request, so one choice never starts two shares.
class ShareTargetPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(ShareTargetListModel *targets READ targets CONSTANT)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    static constexpr QSize kSize {460, 560};

    explicit ShareTargetPicker(QObject *parent = nullptr);
    // A choice still open ends as cancelled.
    ~ShareTargetPicker() override;

    // The target the user shares, or none when they cancel or close the
    // window. Throws CaptureError while another choice is open.
    QCoro::Task<std::optional<CaptureTarget>> choose(QList<CaptureTarget> targets);
    // What the X11 capture source asks; it reports an error once the picker
    // is gone.
    static X11CaptureSource::Chooser chooser(QPointer<ShareTargetPicker> picker);

    ShareTargetListModel *targets() { return &m_targets; }
    bool isOpen() const { return m_choice != nullptr; }
    // None until the first choice.
    QQuickView *window() const { return m_window.get(); }

    // The selected target; nothing without a selection.
    Q_INVOKABLE void share();
    // A row chosen outright (double-click).
    Q_INVOKABLE void shareRow(int row);
    Q_INVOKABLE void cancel();

signals:
    void isOpenChanged();

protected:
    // Closing the window is cancelling.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Choice = SharedOutcome<std::optional<CaptureTarget>>;

    static QCoro::Task<std::optional<CaptureTarget>> answer(std::shared_ptr<Choice> choice);
    static QCoro::Task<std::optional<CaptureTarget>> refusal(QString reason);
    void present();
    void settle(std::optional<CaptureTarget> target);

    ShareTargetListModel m_targets;
    std::unique_ptr<QQuickView> m_window;
    std::shared_ptr<Choice> m_choice;
};
