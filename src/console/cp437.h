// Code page 437, the PC's character set, and its Unicode equivalents.
//
// The glyphs follow the IBM PC character ROM as every code-page chart shows
// it: 00h-1Fh and 7Fh are the graphic symbols the video hardware draws for
// them (smileys, card suits, arrows), since text video memory has no control
// characters. 00h and FFh are shown as blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::console {

char32_t Cp437ToUnicode(uint8_t c);
// The byte that shows `u`, if code page 437 has it (the first of two equals:
// 20h for a space rather than FFh).
std::optional<uint8_t> UnicodeToCp437(char32_t u);

void AppendUtf8(std::string& out, char32_t u);
std::string Cp437ToUtf8(std::string_view cp437);

// Decodes one UTF-8 sequence from the front of `text`, advancing it; nothing
// for a malformed sequence (which is then skipped by one byte).
std::optional<char32_t> NextUtf8(std::string_view& text);

}  // namespace pc::console
