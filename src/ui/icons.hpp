#pragma once
// Code points of the icon font's glyphs used by the windows, as UTF-8 text
// ready to be placed in a label.

#include <span>

namespace quelmira::icon {

inline constexpr const char* ArrowRight = "\xee\x81\xac";      // U+E06C
inline constexpr const char* ArrowsClockwise = "\xee\x82\x94"; // U+E094
inline constexpr const char* CaretDown = "\xee\x84\xb6";       // U+E136
inline constexpr const char* CaretUp = "\xee\x84\xbc";         // U+E13C
inline constexpr const char* ChartBar = "\xee\x85\x90";        // U+E150
inline constexpr const char* CheckCircle = "\xee\x86\x84";     // U+E184
inline constexpr const char* Clock = "\xee\x86\x9a";           // U+E19A
inline constexpr const char* Cloud = "\xee\x86\xaa";           // U+E1AA
inline constexpr const char* Database = "\xee\x89\x96";        // U+E256
inline constexpr const char* Copy = "\xee\x89\x9a";            // U+E25A
inline constexpr const char* Gear = "\xee\x89\xb0";            // U+E270
inline constexpr const char* Folder = "\xee\x8a\x9e";          // U+E29E
inline constexpr const char* Transfer = "\xee\x8a\xb4";        // U+E2B4
inline constexpr const char* Gauge = "\xee\x8b\x9e";           // U+E2DE
inline constexpr const char* MagnifyingGlass = "\xee\x8c\x8c"; // U+E30C
inline constexpr const char* Moon = "\xee\x8c\xb0";            // U+E330
inline constexpr const char* Play = "\xee\x8f\x90";            // U+E3D0
inline constexpr const char* Plus = "\xee\x8f\x94";            // U+E3D4
inline constexpr const char* Stop = "\xee\x91\xac";            // U+E46C
inline constexpr const char* Sun = "\xee\x91\xb2";             // U+E472
inline constexpr const char* Trash = "\xee\x92\xa6";           // U+E4A6
inline constexpr const char* Warning = "\xee\x93\xa2";         // U+E4E2
inline constexpr const char* XCircle = "\xee\x93\xb8";         // U+E4F8
inline constexpr const char* CircleHalf = "\xee\x95\xa0";      // U+E560
inline constexpr const char* Cpu = "\xee\x98\x90";             // U+E610
inline constexpr const char* Terminal = "\xee\xab\xa8";        // U+EAE8

// Settings and update windows.
inline constexpr const char* ArrowCounterClockwise = "\xee\x82\x96";  // U+E096
inline constexpr const char* ArrowCircleUp = "\xee\x80\xb6";          // U+E036
inline constexpr const char* EyeSlash = "\xee\x83\x94";               // U+E0D4
inline constexpr const char* Check = "\xee\x86\x82";                  // U+E182
inline constexpr const char* FileLarge = "\xee\x87\x9e";              // U+E1DE
inline constexpr const char* Info = "\xee\x8b\x8e";                   // U+E2CE
inline constexpr const char* DownloadSimple = "\xee\x8f\xbe";         // U+E3FE
inline constexpr const char* Sliders = "\xee\x90\xb2";                // U+E432
inline constexpr const char* Flag = "\xee\x91\xbe";                   // U+E47E
inline constexpr const char* WarningCircle = "\xee\x93\xa0";          // U+E4E0
inline constexpr const char* RocketLaunch = "\xee\x9a\xa2";           // U+E6A2
inline constexpr const char* FilesSmall = "\xee\x9c\x90";             // U+E710
inline constexpr const char* Notes = "\xee\xab\x9c";                  // U+EADC

// Every icon code point the windows may show; the font atlas bakes only
// these, which keeps the texture small.
std::span<const char32_t> usedCodePoints();

}  // namespace quelmira::icon
