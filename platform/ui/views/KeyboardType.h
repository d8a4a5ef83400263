// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The on-screen keyboard a text input asks for.

namespace platform::ui {

enum class KeyboardType { normal, decimalPad, numberPad, asciiCapable };

}  // namespace platform::ui
