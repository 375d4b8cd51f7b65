#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keeps the keyboard inside a dialog: while this is the newest trap of its
// window, Tab and Shift+Tab move only among the focusable items of its parent
// item, wrapping at either end. When the trap goes, the keyboard goes back to
// the item that had it when the trap appeared, so closing a dialog opened from
// another leaves the first one listening.
class FocusTrap : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FocusTrap(QQuickItem *parent = nullptr);
    ~FocusTrap() override;

protected:
    void componentComplete() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isNewestOfItsWindow() const;
    bool moveFocus(bool forward);

    QPointer<QQuickItem> m_opener;
    QPointer<QQuickWindow> m_window;
};
