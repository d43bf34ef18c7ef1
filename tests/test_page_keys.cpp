// The web page's keyboard: a browser key press gives the key the window host
// gives for the same key, under every combination of Shift, Ctrl, Alt, Caps
// Lock and Num Lock (where SDL is there to ask), and a few cases by value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/page_keys.h"
#include "machine.h"

#if __has_include(<SDL_keycode.h>)
#include "host/window_keys.h"
// Set only when SDL's key header is found. The comparison with the window host further down
// compiles under it; without SDL only the cases by value run.
#define VESPERA_HAVE_WINDOW_KEYS 1
#endif

namespace {

// One key press and the answer wanted for it. The text in what appears only in failure messages.
struct PageKeyCase {
    const char* what;
    // The browser's name for the physical key, whatever the layout; key below is the text or name
    // that the press produces under the layout and modifiers.
    const char* code;
    const char* key;
    // Page modifier flags joined with |; 0 means none is held or locked.
    unsigned modifiers;
    bool gives_key;
    // Character code, then scan code. Compared only when gives_key is true, so the refused cases
    // leave it empty.
    KeyPress expected;
};

// Character code 0 marks a key known by its scan code alone. Ctrl with a letter gives the letter's
// place in the alphabet, so Ctrl+C is 3, while Alt gives 0 and keeps the scan code. Keypad 8 has
// scan code 0x48, which is 72, with and without Num Lock; only the character changes, from '8' to
// 0.
const PageKeyCase page_key_cases[] = {
    {"letter", "KeyA", "a", 0, true, {'a', 0x1E}},
    {"letter with Shift", "KeyA", "A", page_shift, true, {'A', 0x1E}},
    {"letter with Caps Lock and Shift", "KeyZ", "z", page_caps_lock | page_shift, true, {'z', 0x2C}},
    {"letter with Ctrl", "KeyC", "c", page_ctrl, true, {3, 0x2E}},
    {"Alt wins over Ctrl", "KeyX", "x", page_alt | page_ctrl, true, {0, 0x2D}},
    {"digit with Shift", "Digit2", "@", page_shift, true, {'@', 0x03}},
    {"Ctrl+1 gives nothing", "Digit1", "1", page_ctrl, false, {}},
    {"Esc", "Escape", "Escape", 0, true, {27, 1}},
    {"F5", "F5", "F5", 0, true, {0, 63}},
    {"Ctrl+Up, which poll_key drops", "ArrowUp", "ArrowUp", page_ctrl, true, {0, 141}},
    {"keypad 8 with Num Lock", "Numpad8", "8", page_num_lock, true, {'8', 0x48}},
    {"keypad 8 without Num Lock is Up", "Numpad8", "ArrowUp", 0, true, {0, 72}},
    {"keypad 5 without Num Lock", "Numpad5", "Clear", 0, false, {}},
    {"Ctrl+keypad 5", "Numpad5", "Clear", page_ctrl, true, {0, 143}},
    {"Alt+keypad digit", "Numpad1", "1", page_alt | page_num_lock, false, {}},
    {"a modifier alone", "ShiftLeft", "Shift", page_shift, false, {}},
    {"another layout's key types its character", "IntlBackslash", "<", 0, true, {'<', 0}},
    {"a key the PC has not", "AudioVolumeUp", "AudioVolumeUp", 0, false, {}},
};

TEST(PageKeys, Cases) {
    for (const PageKeyCase& c : page_key_cases) {
        KeyPress got{};
        const bool gives = pc_key_for_page_key(c.code, c.key, c.modifiers, got);
        // A wrong yes or no ends the whole test here, so the cases after it are not tried in that
        // run.
        ASSERT_EQ(gives, c.gives_key) << c.what;
        if (!gives) continue;
        EXPECT_EQ(got.char_code, c.expected.char_code) << c.what;
        EXPECT_EQ(got.scan_code, c.expected.scan_code) << c.what;
    }
}

#ifdef VESPERA_HAVE_WINDOW_KEYS

// Holds a bare pointer to the name, so the string behind it must outlive the entry.
struct SamePlace {
    const char* code;
    SDL_Keycode sym;
};

// Every key of the US keyboard, by the browser's name and by SDL's.
const SamePlace same_places[] = {
    {"Escape", SDLK_ESCAPE}, {"Digit1", SDLK_1}, {"Digit2", SDLK_2}, {"Digit3", SDLK_3}, {"Digit4", SDLK_4},
    {"Digit5", SDLK_5}, {"Digit6", SDLK_6}, {"Digit7", SDLK_7}, {"Digit8", SDLK_8}, {"Digit9", SDLK_9},
    {"Digit0", SDLK_0}, {"Minus", SDLK_MINUS}, {"Equal", SDLK_EQUALS}, {"Backspace", SDLK_BACKSPACE},
    {"Tab", SDLK_TAB}, {"BracketLeft", SDLK_LEFTBRACKET}, {"BracketRight", SDLK_RIGHTBRACKET},
    {"Enter", SDLK_RETURN}, {"Semicolon", SDLK_SEMICOLON}, {"Quote", SDLK_QUOTE}, {"Backquote", SDLK_BACKQUOTE},
    {"Backslash", SDLK_BACKSLASH}, {"Comma", SDLK_COMMA}, {"Period", SDLK_PERIOD}, {"Slash", SDLK_SLASH},
    {"Space", SDLK_SPACE}, {"F1", SDLK_F1}, {"F2", SDLK_F2}, {"F3", SDLK_F3}, {"F4", SDLK_F4}, {"F5", SDLK_F5},
    {"F6", SDLK_F6}, {"F7", SDLK_F7}, {"F8", SDLK_F8}, {"F9", SDLK_F9}, {"F10", SDLK_F10}, {"F11", SDLK_F11},
    {"F12", SDLK_F12}, {"Home", SDLK_HOME}, {"ArrowUp", SDLK_UP}, {"PageUp", SDLK_PAGEUP},
    {"ArrowLeft", SDLK_LEFT}, {"ArrowRight", SDLK_RIGHT}, {"End", SDLK_END}, {"ArrowDown", SDLK_DOWN},
    {"PageDown", SDLK_PAGEDOWN}, {"Insert", SDLK_INSERT}, {"Delete", SDLK_DELETE},
    {"NumpadDivide", SDLK_KP_DIVIDE}, {"NumpadMultiply", SDLK_KP_MULTIPLY}, {"NumpadSubtract", SDLK_KP_MINUS},
    {"NumpadAdd", SDLK_KP_PLUS}, {"NumpadEnter", SDLK_KP_ENTER}, {"Numpad0", SDLK_KP_0}, {"Numpad1", SDLK_KP_1},
    {"Numpad2", SDLK_KP_2}, {"Numpad3", SDLK_KP_3}, {"Numpad4", SDLK_KP_4}, {"Numpad5", SDLK_KP_5},
    {"Numpad6", SDLK_KP_6}, {"Numpad7", SDLK_KP_7}, {"Numpad8", SDLK_KP_8}, {"Numpad9", SDLK_KP_9},
    {"NumpadDecimal", SDLK_KP_PERIOD}, {"ShiftLeft", SDLK_LSHIFT}, {"ControlRight", SDLK_RCTRL},
    {"AltLeft", SDLK_LALT}, {"CapsLock", SDLK_CAPSLOCK},
};

// Runs each key through both translations under 32 modifier masks and wants the same answer,
// including the same refusal.
TEST(PageKeys, SameAsTheWindowForEveryKeyAndModifiers) {
    std::vector<SamePlace> places(std::begin(same_places), std::end(same_places));
    // Owns the names that the letter entries point into. It is filled completely before any
    // pointer is taken, since growing the vector moves the strings and can leave earlier c_str()
    // pointers dangling.
    std::vector<std::string> letter_codes;
    for (char c = 'A'; c <= 'Z'; ++c) letter_codes.push_back(std::string("Key") + c);
    // SDL's key codes for letters are the lower-case ASCII codes, so i = 2 pairs "KeyC" with 'c'.
    for (int i = 0; i < 26; ++i) places.push_back({letter_codes[i].c_str(), SDL_Keycode('a' + i)});
    for (const SamePlace& p : places)
        for (unsigned mods = 0; mods < 32; ++mods) {
            // The two sides have their own flag values, so each one is translated by name.
            // Counting to 32 covers all 2^5 combinations as long as the five page flags are the
            // five lowest bits.
            uint16_t sdl_mods = 0;
            // Shift, Ctrl and Alt are given to SDL as the left-hand keys only.
            if (mods & page_shift) sdl_mods |= KMOD_LSHIFT;
            if (mods & page_ctrl) sdl_mods |= KMOD_LCTRL;
            if (mods & page_alt) sdl_mods |= KMOD_LALT;
            if (mods & page_caps_lock) sdl_mods |= KMOD_CAPS;
            if (mods & page_num_lock) sdl_mods |= KMOD_NUM;
            KeyPress window{}, page{};
            const bool w = pc_key_for_sdl_key(p.sym, sdl_mods, window);
            // The browser's text for the key does not matter for these keys.
            const bool g = pc_key_for_page_key(p.code, "Unidentified", mods, page);
            ASSERT_EQ(g, w) << p.code << " modifiers " << mods;
            // Both answers are equal by now, so testing one is enough; when neither gives a key
            // there are no codes to compare.
            if (!w) continue;
            EXPECT_EQ(page.char_code, window.char_code) << p.code << " modifiers " << mods;
            EXPECT_EQ(page.scan_code, window.scan_code) << p.code << " modifiers " << mods;
        }
}

#endif

}  // namespace
