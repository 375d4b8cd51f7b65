import QtQuick
import Plendix.Kit
import Plendix.CallWindow

// Shown while the call reconnects: whether the client joins the room again by
// itself or restores a lost media connection.
NoticeCapsule {
    property bool isRejoining: false

    text: ViewLocalization.revision >= 0 ? CallNotices.reconnectingText(isRejoining) : ""
    dotColor: Tokens.warning
    pulseDuration: 600
    color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0.95)
    edgeColor: Qt.rgba(Tokens.warning.r, Tokens.warning.g, Tokens.warning.b, 0.4)
    shadowOpacity: 0.4
    shadowBlur: 12
    shadowOffset: 8
}
