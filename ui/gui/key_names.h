// Key codes and their names. The window procedure makes the codes: 0 to 255
// for characters and ordinary keys (letters and digits as their upper-case
// character, which is also their virtual-key code), 65536 plus the virtual-key
// code for keys without a character, 131073 to 131075 for cut, copy and paste
// and 131076 to 131085 for Control with a digit. Scripts see names.
//
// The two tables are built on first use and never change afterwards.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t key_special_base = 0x10000;
constexpr int32_t key_cut = 0x20001;
constexpr int32_t key_copy = 0x20002;
constexpr int32_t key_paste = 0x20003;
constexpr int32_t key_ctrl_digit_base = 0x20004;

// The table's name; else, for 32 to 255, the character upper-cased (only a
// to z change); else "".
std::string KeyNameFromCode(int32_t code);
// The name upper-cased (a to z only) and looked up; a one-byte name that is
// not in the table is its upper-cased byte as a signed char; anything else -1.
int32_t KeyCodeFromName(const std::string& name);
