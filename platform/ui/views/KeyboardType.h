#pragma once
// The on-screen keyboard a text input asks for.

namespace platform::ui {

enum class KeyboardType { normal, asciiCapable, decimalPad, numberPad };

}  // namespace platform::ui
