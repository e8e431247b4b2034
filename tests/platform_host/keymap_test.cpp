// Host keys as PC keys, and the --keys names.
#include "key_names.h"
#include "keymap.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "case_names.h"

namespace {

// The code is a plain int holding an SDL scancode; `ascii` and `scan` are the two bytes expected
// for it.
struct KeyCase {
    int code;
    host::Modifiers mods;
    uint8_t ascii, scan;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// otherwise a failure shows raw bytes. A with shift and caps prints as "key A shift caps".
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "key " << SDL_GetScancodeName(SDL_Scancode(c.code)) << (c.mods.shift ? " shift" : "") << (c.mods.ctrl ? " ctrl" : "")
        << (c.mods.alt ? " alt" : "") << (c.mods.caps ? " caps" : "");
}

class Keymap : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keymap, GivesTheBiosPair) {
    const KeyCase& c = GetParam();
    const auto k = host::pc_key_for(c.code, c.mods);
    // Stops here when there is no key, because the lines below dereference the optional.
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->ascii, c.ascii);
    EXPECT_EQ(k->scan, c.scan);
}

// The values are positional, in the order shift, ctrl, alt, caps; reordering the members of
// Modifiers would silently change what these mean.
constexpr host::Modifiers none{}, shift{true, false, false, false}, ctrl{false, true, false, false},
    alt{false, false, true, false}, caps{false, false, false, true}, caps_shift{true, false, false, true};

// Caps Lock acts on letters only, so 1 stays '1', and together with shift it cancels out: A gives
// 'a' again. Ctrl turns a letter into its place in the alphabet, Z into 26. Where a key has no
// character, `ascii` is 0 and the scan code alone tells it apart, as with Alt+X, shift+Tab and the
// arrows.
INSTANTIATE_TEST_SUITE_P(
    Table, Keymap,
    ::testing::Values(KeyCase{SDL_SCANCODE_ESCAPE, none, 0x1B, 0x01}, KeyCase{SDL_SCANCODE_SPACE, none, 0x20, 0x39},
                      KeyCase{SDL_SCANCODE_RETURN, none, 0x0D, 0x1C}, KeyCase{SDL_SCANCODE_KP_ENTER, none, 0x0D, 0x1C},
                      KeyCase{SDL_SCANCODE_BACKSPACE, none, 0x08, 0x0E}, KeyCase{SDL_SCANCODE_TAB, none, 0x09, 0x0F},
                      KeyCase{SDL_SCANCODE_TAB, shift, 0x00, 0x0F}, KeyCase{SDL_SCANCODE_A, none, 'a', 0x1E},
                      KeyCase{SDL_SCANCODE_A, shift, 'A', 0x1E}, KeyCase{SDL_SCANCODE_A, caps, 'A', 0x1E},
                      KeyCase{SDL_SCANCODE_A, caps_shift, 'a', 0x1E}, KeyCase{SDL_SCANCODE_Z, ctrl, 26, 0x2C},
                      KeyCase{SDL_SCANCODE_X, alt, 0, 0x2D}, KeyCase{SDL_SCANCODE_1, caps, '1', 0x02},
                      KeyCase{SDL_SCANCODE_2, shift, '@', 0x03}, KeyCase{SDL_SCANCODE_0, none, '0', 0x0B},
                      KeyCase{SDL_SCANCODE_SLASH, shift, '?', 0x35}, KeyCase{SDL_SCANCODE_GRAVE, none, '`', 0x29},
                      KeyCase{SDL_SCANCODE_F1, none, 0, 0x3B}, KeyCase{SDL_SCANCODE_F10, shift, 0, 0x44},
                      KeyCase{SDL_SCANCODE_F12, none, 0, 0x86}, KeyCase{SDL_SCANCODE_UP, none, 0, 0x48},
                      KeyCase{SDL_SCANCODE_DOWN, none, 0, 0x50}, KeyCase{SDL_SCANCODE_LEFT, none, 0, 0x4B},
                      KeyCase{SDL_SCANCODE_RIGHT, none, 0, 0x4D}, KeyCase{SDL_SCANCODE_HOME, none, 0, 0x47},
                      KeyCase{SDL_SCANCODE_DELETE, none, 0, 0x53}),
    case_names::readable);

// Nothing means an empty optional, not a pair with ascii 0, which is a real key such as F1. The
// bare numbers are scancodes without a key: 0 is SDL's unknown, 3 lies just below A, and 500 is
// far above the assigned ones.
TEST(Keymap, ModifierAndUnknownKeysGiveNothing) {
    for (int code : {int(SDL_SCANCODE_LSHIFT), int(SDL_SCANCODE_LCTRL), int(SDL_SCANCODE_CAPSLOCK),
                     int(SDL_SCANCODE_PRINTSCREEN), 0, 3, 500})
        EXPECT_FALSE(host::pc_key_for(code, {}).has_value()) << code;
}

TEST(KeyNames, NamedKeysAndCharactersOfTheUsKeyboard) {
    struct Named {
        const char* name;
        pc::Key key;
    };
    // Single characters are case-sensitive: "a" and "A" share scan code 0x1E but differ in ascii.
    // The space bar can be given by name or as the character itself.
    const Named table[] = {
        {"esc", {0x1B, 0x01}}, {"space", {0x20, 0x39}}, {"enter", {0x0D, 0x1C}},
        {"backspace", {0x08, 0x0E}}, {"tab", {0x09, 0x0F}}, {"up", {0, 0x48}},
        {"down", {0, 0x50}}, {"left", {0, 0x4B}}, {"right", {0, 0x4D}}, {"f1", {0, 0x3B}},
        {"f10", {0, 0x44}}, {"f11", {0, 0x85}}, {"f12", {0, 0x86}}, {"a", {'a', 0x1E}},
        {"A", {'A', 0x1E}}, {"1", {'1', 0x02}}, {"!", {'!', 0x02}}, {"/", {'/', 0x35}},
        {"m", {'m', 0x32}}, {"\\", {'\\', 0x2B}}, {" ", {0x20, 0x39}}, {"~", {'~', 0x29}},
    };
    for (const auto& n : table) {
        const auto k = host::key_from_name(n.name);
        ASSERT_TRUE(k.has_value()) << n.name;
        EXPECT_EQ(*k, n.key) << n.name;
    }
    // Near misses must be refused rather than guessed: a longer spelling, a function key past f12,
    // two characters at once, and control characters on either side of the printable range.
    for (const char* bad : {"", "escape", "f13", "ab", "\t", "\x7F"}) EXPECT_FALSE(host::key_from_name(bad)) << bad;
}

// Every printable character is a key, and the name gives the key that the keyboard gives for it.
TEST(KeyNames, EveryPrintableCharacterTypesItself) {
    // Covers 0x20 to 0x7E, 95 characters. The strict bound also keeps a signed char from being
    // raised past 127.
    for (char c = 0x20; c < 0x7F; ++c) {
        // The explicit length is needed because a lone char has no terminating zero.
        const auto k = host::key_from_name(std::string_view(&c, 1));
        ASSERT_TRUE(k.has_value()) << c;
        EXPECT_EQ(k->ascii, uint8_t(c)) << c;
        EXPECT_NE(k->scan, 0) << c;
    }
}

}  // namespace
