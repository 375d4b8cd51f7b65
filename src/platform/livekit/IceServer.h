#pragma once

#include <QString>
#include <QStringList>

// A STUN or TURN server as the media server names it.
struct IceServer
{
    QStringList urls;
    QString username;
    QString credential;
};
