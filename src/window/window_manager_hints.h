// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

class QWidget;

namespace window {

// The five words of the Motif window manager hints (_MOTIF_WM_HINTS):
// flags, functions, decorations, input mode, status.
using MotifHints = std::array<std::uint32_t, 5>;

inline constexpr std::uint32_t kHintFunctions = 1u << 0;
inline constexpr std::uint32_t kHintDecorations = 1u << 1;
inline constexpr std::uint32_t kFunctionAll = 1u << 0;
inline constexpr std::uint32_t kFunctionResize = 1u << 1;
inline constexpr std::uint32_t kFunctionMove = 1u << 2;
inline constexpr std::uint32_t kFunctionMinimize = 1u << 3;
inline constexpr std::uint32_t kFunctionMaximize = 1u << 4;
inline constexpr std::uint32_t kFunctionClose = 1u << 5;
inline constexpr std::uint32_t kDecorationBorder = 1u << 1;
inline constexpr std::uint32_t kDecorationResizeHandle = 1u << 2;
inline constexpr std::uint32_t kDecorationTitle = 1u << 3;

// A window with a title, a sizable border and a close box that the window
// manager may resize and close but neither move, minimise nor maximise.
MotifHints fixedPlaceHints();

// Puts hints on window's X11 window. The toolkit writes its own hints when
// it creates the window and always lets the window manager move it, so this
// runs after that. Does nothing outside X11.
void applyMotifHints(QWidget& window, const MotifHints& hints);

} // namespace window
