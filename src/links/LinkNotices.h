#pragma once

#include "links/DeepLinkFailure.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A failure to tell the user about, with the label key of its one action.
struct LinkNotice
{
    // The label of the action that leaves the running call and follows the link.
    static const QString kLeaveAndJoinKey;

    DeepLinkFailure failure;
    std::optional<QString> actionKey;

    bool operator==(const LinkNotice &) const = default;
};

// The one notice about a link that could not be followed, shown in the
// workspace window's banner until it is dismissed or replaced; the last
// failure wins. Lives on the main thread for the life of the process.
class LinkNotices : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit LinkNotices(QObject *parent = nullptr);

    const std::optional<LinkNotice> &notice() const { return m_notice; }
    const Action &action() const { return m_action; }

    // Every writer sets both: the notice first, then its action (none when
    // the notice offers none), which releases the previous action.
    void set(std::optional<LinkNotice> notice, Action action = {});
    void clear() { set(std::nullopt); }

    // The banner's action button: the action is taken and the notice cleared
    // before it runs, so a notice the action sets itself stays shown.
    void runAction();

signals:
    // Only when the notice really changed.
    void noticeChanged();

private:
    std::optional<LinkNotice> m_notice;
    Action m_action;
};
