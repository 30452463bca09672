// SPDX-License-Identifier: GPL-2.0-or-later
// SDL 2 loaded when a window is first asked for: the window host's SDL functions, each passed on to the loaded library.
//
// The programs link the window host, but a headless run never calls SDL, and
// mapping and relocating SDL with the fifty-odd display, audio and bus
// libraries it brings along took most of a headless process's start. So the
// programs do not link SDL on these systems: the functions below, declared by
// SDL's own headers (the compiler holds each to its declaration), find the
// library's functions when the window host starts. A function the window host
// comes to call goes into the list (the link fails until it is there).
#include "hosts/window/sdl_library.h"

#include <SDL.h>

#ifdef BORVIK_SDL_LOADED
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Every SDL function the window host calls: its result, name, parameters and arguments.
#define BORVIK_SDL_FUNCTIONS(X)                                                                                      \
  X(void, SDL_ClearQueuedAudio, (SDL_AudioDeviceID dev), (dev))                                                      \
  X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                                      \
  X(int, SDL_ConvertPixels,                                                                                          \
    (int width, int height, Uint32 src_format, const void* src, int src_pitch, Uint32 dst_format, void* dst,         \
     int dst_pitch),                                                                                                 \
    (width, height, src_format, src, src_pitch, dst_format, dst, dst_pitch))                                         \
  X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,                                                                \
    (void* pixels, int width, int height, int depth, int pitch, Uint32 format),                                      \
    (pixels, width, height, depth, pitch, format))                                                                   \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),                    \
    (title, x, y, w, h, flags))                                                                                      \
  X(void, SDL_Delay, (Uint32 ms), (ms))                                                                              \
  X(void, SDL_DestroyWindow, (SDL_Window * window), (window))                                                        \
  X(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color))                  \
  X(void, SDL_FreeSurface, (SDL_Surface * surface), (surface))                                                       \
  X(void, SDL_GameControllerClose, (SDL_GameController * gamecontroller), (gamecontroller))                          \
  X(SDL_GameController*, SDL_GameControllerFromInstanceID, (SDL_JoystickID joyid), (joyid))                          \
  X(SDL_GameController*, SDL_GameControllerOpen, (int joystick_index), (joystick_index))                             \
  X(char*, SDL_GetBasePath, (), ())                                                                                  \
  X(const char*, SDL_GetCurrentVideoDriver, (), ())                                                                  \
  X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))                       \
  X(const char*, SDL_GetError, (), ())                                                                               \
  X(Uint32, SDL_GetQueuedAudioSize, (SDL_AudioDeviceID dev), (dev))                                                  \
  X(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window))                                                     \
  X(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))                                  \
  X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))                                             \
  X(int, SDL_Init, (Uint32 flags), (flags))                                                                          \
  X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                                                 \
  X(SDL_bool, SDL_IntersectRect, (const SDL_Rect* A, const SDL_Rect* B, SDL_Rect* result), (A, B, result))           \
  X(SDL_bool, SDL_IsGameController, (int joystick_index), (joystick_index))                                          \
  X(void, SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev))                                                       \
  X(int, SDL_LockSurface, (SDL_Surface * surface), (surface))                                                        \
  X(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b))               \
  X(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                                          \
    (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes), \
    (device, iscapture, desired, obtained, allowed_changes))                                                         \
  X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))                              \
  X(int, SDL_PollEvent, (SDL_Event * event), (event))                                                                \
  X(int, SDL_QueueAudio, (SDL_AudioDeviceID dev, const void* data, Uint32 len), (dev, data, len))                    \
  X(void, SDL_Quit, (), ())                                                                                          \
  X(void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                                                \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))                                     \
  X(SDL_bool, SDL_SetHintWithPriority, (const char* name, const char* value, SDL_HintPriority priority),             \
    (name, value, priority))                                                                                         \
  X(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))                              \
  X(void, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface * icon), (window, icon))                              \
  X(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int min_w, int min_h), (window, min_w, min_h))             \
  X(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))                             \
  X(int, SDL_ShowCursor, (int toggle), (toggle))                                                                     \
  X(void, SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev))                                                     \
  X(void, SDL_UnlockSurface, (SDL_Surface * surface), (surface))                                                     \
  X(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))                                                   \
  X(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int numrects),                   \
    (window, rects, numrects))                                                                                       \
  X(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout))                                   \
  X(void, SDL_free, (void* mem), (mem))                                                                              \
  X(char*, SDL_getenv, (const char* name), (name))                                                                   \
  X(int, SDL_setenv, (const char* name, const char* value, int overwrite), (name, value, overwrite))                 \
  X(int, SDL_strcasecmp, (const char* str1, const char* str2), (str1, str2))                                         \
  X(int, SDL_strcmp, (const char* str1, const char* str2), (str1, str2))

namespace hosts::window::sdl {
namespace {

// SDL 2's library name, fixed for the whole of SDL 2 (its ABI's version).
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

struct Functions {
#define BORVIK_SDL_POINTER(result, name, parameters, arguments) decltype(&::name) name = nullptr;
  BORVIK_SDL_FUNCTIONS(BORVIK_SDL_POINTER)
#undef BORVIK_SDL_POINTER
  std::string why;  // empty once every function is found
};

Functions find() {
  Functions f;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
  if (!library) {
    const char* error = ::dlerror();
    f.why = std::string("cannot load SDL 2: ") + (error ? error : kLibrary);
    return f;
  }
#define BORVIK_SDL_FIND(result, name, parameters, arguments)             \
  f.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  if (!f.name && f.why.empty()) f.why = std::string(kLibrary) + " has no " #name;
  BORVIK_SDL_FUNCTIONS(BORVIK_SDL_FIND)
#undef BORVIK_SDL_FIND
  return f;
}

// Found once, on the first thread that asks.
const Functions& functions() {
  static const Functions f = find();
  return f;
}

// A call before the window host has loaded the library (it loads it first thing): a fault of ours.
const Functions& loaded() {
  const Functions& f = functions();
  if (!f.why.empty()) {
    std::fprintf(stderr, "%s\n", f.why.c_str());
    std::abort();
  }
  return f;
}

}  // namespace

bool load(std::string& why) {
  why = functions().why;
  return why.empty();
}

}  // namespace hosts::window::sdl

#define BORVIK_SDL_PASS_ON(result, name, parameters, arguments) \
  extern "C" result name parameters { return hosts::window::sdl::loaded().name arguments; }
BORVIK_SDL_FUNCTIONS(BORVIK_SDL_PASS_ON)
#undef BORVIK_SDL_PASS_ON

#else

namespace hosts::window::sdl {

bool load(std::string&) { return true; }

}  // namespace hosts::window::sdl

#endif
