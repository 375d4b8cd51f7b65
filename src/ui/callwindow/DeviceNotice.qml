import QtQuick
import Plendix.Kit
import Plendix.CallWindow

// One ready-made line about a device or about screen sharing.
NoticeCapsule {
    color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0.95)
    edgeColor: Qt.rgba(Tokens.warning.r, Tokens.warning.g, Tokens.warning.b, 0.4)
}
