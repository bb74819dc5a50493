#pragma once

#include <compare>
#include <cstdint>

// Message numbers and parameter types of the program's windows. The numbers are the values the program's
// documents and peers use, so a code read from a log or a stored setting means the same message here.

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A window handle: a small id from the process-wide window table (platform/Window.h). 0 is no window.
// Ids are not reused while the table has others to hand out, so a stale handle finds no window rather
// than a newer one.
struct HWND
{
    std::uint32_t id = 0;

    explicit operator bool() const { return id != 0; }
    friend auto operator<=>(HWND, HWND) = default;
};

// Posting to this handle reaches the top-level windows of the other running instances (registered
// messages only); see BroadcastChannel.
constexpr HWND HWND_BROADCAST{0xFFFF};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Registered window messages take numbers from this range.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
