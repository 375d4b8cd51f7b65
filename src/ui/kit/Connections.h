#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

// Ends every connection in the list and empties it: what a view or window
// listened to while it showed one thing, before it shows another or goes.
inline void disconnectAll(QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &connection : std::as_const(connections)) {
        QObject::disconnect(connection);
    }
    connections.clear();
}
