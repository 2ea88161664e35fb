// SDL keys to virtual-key codes: one table, with the keypad under both NumLock states and the
// punctuation keys by position whatever the layout prints on them.

#include "platform/KeyMap.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using Platform::KeyMap;

// Holds the two inputs of one key and the code expected for each NumLock state. The two
// expectations differ only for the keypad digits and the keypad point.
struct KeyCase {
    const char* name;
    int32_t keycode;
    SDL_Scancode scancode;
    int32_t numLockOn;
    int32_t numLockOff;
};

// Letters follow the keycode, so SDLK_q at A's position gives 'Q'; a keycode that is no Latin
// letter, such as 0x0444, falls back to the position and gives 'A'. Digits go by position, so an
// ampersand on the 1 key still gives '1'. Function keys run on from 0x70, F24 being 0x70 + 23 =
// 0x87, although SDL numbers the scancodes of F1 to F12 and F13 to F24 in two separate ranges. A
// key without a code gives 0.
constexpr KeyCase kKeys[] = {
    {"LetterByLayout", SDLK_q, SDL_SCANCODE_A, 'Q', 'Q'}, // AZERTY: the key at A's place prints q
    {"LetterWithoutLatinKeycode", 0x0444, SDL_SCANCODE_A, 'A', 'A'},
    {"DigitByPosition", SDLK_AMPERSAND, SDL_SCANCODE_1, '1', '1'},
    {"Zero", SDLK_0, SDL_SCANCODE_0, '0', '0'},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, 0x70, 0x70},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, 0x7B, 0x7B},
    {"F13", SDLK_F13, SDL_SCANCODE_F13, 0x7C, 0x7C},
    {"F24", SDLK_F24, SDL_SCANCODE_F24, 0x87, 0x87},
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8, 8},
    {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 13, 13},
    {"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, 13},
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27, 27},
    {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 46, 46},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 37, 37},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 40, 40},
    {"RightShift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16, 16},
    {"RightControl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17, 17},
    {"Alt", SDLK_LALT, SDL_SCANCODE_LALT, 18, 18},
    {"Keypad0", SDLK_KP_0, SDL_SCANCODE_KP_0, 96, 45},
    {"Keypad1", SDLK_KP_1, SDL_SCANCODE_KP_1, 97, 35},
    {"Keypad5", SDLK_KP_5, SDL_SCANCODE_KP_5, 101, 12},
    {"Keypad9", SDLK_KP_9, SDL_SCANCODE_KP_9, 105, 33},
    {"KeypadPoint", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110, 46},
    {"KeypadPlus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107, 107},
    {"KeypadDivide", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111, 111},
    {"Semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186, 186},
    {"GermanUmlautAtSemicolon", 0xF6, SDL_SCANCODE_SEMICOLON, 186, 186},
    {"Equals", SDLK_EQUALS, SDL_SCANCODE_EQUALS, 187, 187},
    {"Comma", SDLK_COMMA, SDL_SCANCODE_COMMA, 188, 188},
    {"Minus", SDLK_MINUS, SDL_SCANCODE_MINUS, 189, 189},
    {"Period", SDLK_PERIOD, SDL_SCANCODE_PERIOD, 190, 190},
    {"Slash", SDLK_SLASH, SDL_SCANCODE_SLASH, 191, 191},
    {"Grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192, 192},
    {"LeftBracket", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 219, 219},
    {"Backslash", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220, 220},
    {"RightBracket", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 221, 221},
    {"Apostrophe", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 222, 222},
    {"IsoExtraKey", SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, 226, 226},
    {"JisRo", 0, SDL_SCANCODE_INTERNATIONAL1, 226, 226},
    {"JisYen", 0, SDL_SCANCODE_INTERNATIONAL3, 220, 220},
    {"JisHenkan", 0, SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x1C},
    {"JisMuhenkan", 0, SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x1D},
    {"Unknown", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 0, 0},
};

// Adds no state, because the mapping is a static call that depends here only on its three
// arguments.
class KeyMapTest : public ::testing::TestWithParam<KeyCase> {};

// Both states are checked with EXPECT, so a wrong code in one does not hide the other. Keypad1
// must give 97 with NumLock on and 35 with it off, while Enter must give 13 both times.
TEST_P(KeyMapTest, GivesTheCodeUnderBothNumLockStates) {
    const KeyCase& key = GetParam();
    EXPECT_EQ(KeyMap::virtualKey(key.keycode, key.scancode, true), key.numLockOn);
    EXPECT_EQ(KeyMap::virtualKey(key.keycode, key.scancode, false), key.numLockOff);
}

// The row's name becomes the end of the test's name, so a failure points at its key. GoogleTest
// requires these names to be unique and free of spaces and dashes, which a new row has to respect.
INSTANTIATE_TEST_SUITE_P(Keys, KeyMapTest, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
