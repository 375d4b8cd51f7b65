#pragma once

#include "foundation/PlendixColor.h"

// The look of every screen: one palette and a few shared measures. Lengths
// are logical pixels, durations seconds. Views read these through the QML
// singleton Tokens; nothing else writes a colour or a size of its own.
namespace Tokens {

namespace Colors {

inline const PlendixColor bg {0.058824, 0.066667, 0.082353, QStringLiteral("#0F1115")};
inline const PlendixColor surface {0.090196, 0.101961, 0.129412, QStringLiteral("#171A21")};
inline const PlendixColor elevated {0.117647, 0.133333, 0.168627, QStringLiteral("#1E222B")};
inline const PlendixColor hover {0.14902, 0.168627, 0.211765, QStringLiteral("#262B36")};
// Marks that must not draw the eye, such as the dots of a wait.
inline const PlendixColor faint {0.207843, 0.211765, 0.215686, QStringLiteral("#353637")};
inline const PlendixColor accent {0.431373, 0.486275, 1.0, QStringLiteral("#6E7CFF")};
inline const PlendixColor success {0.239216, 0.862745, 0.592157, QStringLiteral("#3DDC97")};
inline const PlendixColor danger {1.0, 0.352941, 0.403922, QStringLiteral("#FF5A67")};
inline const PlendixColor warning {1.0, 0.721569, 0.301961, QStringLiteral("#FFB84D")};

namespace Text {

inline const PlendixColor primary {1.0, 1.0, 1.0, QStringLiteral("#FFFFFF")};
inline const PlendixColor secondary {0.713725, 0.741176, 0.788235, QStringLiteral("#B6BDC9")};
inline const PlendixColor muted {0.482353, 0.517647, 0.580392, QStringLiteral("#7B8494")};
inline const PlendixColor disabled {0.360784, 0.392157, 0.447059, QStringLiteral("#5C6472")};

} // namespace Text

} // namespace Colors

namespace Radii {

// Larger than any bubble, so the shape is a full circle or capsule.
inline constexpr double bubble = 999;
inline constexpr double panel = 24;
inline constexpr double card = 20;
inline constexpr double button = 16;
inline constexpr double buttonSm = 11;
inline constexpr double buttonMd = 13;
inline constexpr double input = 14;

} // namespace Radii

namespace BubbleSizes {

inline constexpr double compact = 56;
inline constexpr double normal = 72;
inline constexpr double speaking = 88;
inline constexpr double expanded = 160;

} // namespace BubbleSizes

namespace MotionDurations {

inline constexpr double fast = 0.12;
inline constexpr double base = 0.2;
inline constexpr double slow = 0.36;

} // namespace MotionDurations

} // namespace Tokens
