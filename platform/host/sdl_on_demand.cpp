// SDL2 loaded when a run first calls it, not when the program starts: the library and what it
// links (X11, Wayland, PulseAudio, ALSA, D-Bus: two thirds of the shared objects a program
// would open) cost a headless run, `--version` and every tool more than their own work. The
// programs do not link SDL2; each SDL function the host calls is defined here, with SDL's own
// declaration (from SDL.h, so that a signature that differs does not compile), and goes to the
// library's function, found on the first call. When the library cannot be loaded, SDL_InitSubSystem
// fails and SDL_GetError says why, as for any other reason SDL cannot start; the host calls no
// other function before that succeeds, and without the library they do nothing. Shutting SDL
// down when nothing loaded it loads nothing.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <string>

namespace {

constexpr const char* sdl_library = "libSDL2-2.0.so.0";

struct Library {
    void* handle = nullptr;
    std::string error;
};

std::atomic<bool> tried{false};  // whether a call has loaded the library (or failed to)

const Library& library() {
    static const Library lib = [] {
        tried = true;
        Library l;
        l.handle = ::dlopen(sdl_library, RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            const char* why = ::dlerror();
            l.error = std::string("cannot load SDL2: ") + (why ? why : sdl_library);
        }
        return l;
    }();
    return lib;
}

template <class Fn>
Fn* find(const char* name) {
    const Library& l = library();
    return l.handle ? reinterpret_cast<Fn*>(::dlsym(l.handle, name)) : nullptr;
}

}  // namespace

// A function of SDL's with its result type, parameter list and the names it passes on; `failed`
// is what it gives when the library is not there.
#define SDL_ON_DEMAND(result, name, params, args, failed)          \
    result SDLCALL name params {                                   \
        static const auto fn = find<result SDLCALL params>(#name); \
        if (!fn) return failed;                                    \
        return fn args;                                            \
    }
#define SDL_ON_DEMAND_VOID(name, params, args)                   \
    void SDLCALL name params {                                   \
        static const auto fn = find<void SDLCALL params>(#name); \
        if (fn) fn args;                                         \
    }

extern "C" {

int SDLCALL SDL_InitSubSystem(Uint32 flags) {
    static const auto fn = find<int SDLCALL(Uint32)>("SDL_InitSubSystem");
    return fn ? fn(flags) : -1;
}

const char* SDLCALL SDL_GetError(void) {
    static const auto fn = find<const char * SDLCALL(void)>("SDL_GetError");
    return fn ? fn() : library().error.c_str();
}

// Shutting down what never started loads nothing.
void SDLCALL SDL_QuitSubSystem(Uint32 flags) {
    if (!tried) return;
    static const auto fn = find<void SDLCALL(Uint32)>("SDL_QuitSubSystem");
    if (fn) fn(flags);
}

void SDLCALL SDL_Quit(void) {
    if (!tried) return;
    static const auto fn = find<void SDLCALL(void)>("SDL_Quit");
    if (fn) fn();
}

SDL_ON_DEMAND(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
SDL_ON_DEMAND(char*, SDL_getenv, (const char* name), (name), nullptr)
SDL_ON_DEMAND_VOID(SDL_Delay, (Uint32 ms), (ms))
SDL_ON_DEMAND(int, SDL_PollEvent, (SDL_Event * event), (event), 0)

SDL_ON_DEMAND(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
              (title, x, y, w, h, flags), nullptr)
SDL_ON_DEMAND_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
SDL_ON_DEMAND_VOID(SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))
SDL_ON_DEMAND(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags), -1)
SDL_ON_DEMAND(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
SDL_ON_DEMAND(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window), -1)
SDL_ON_DEMAND(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int numrects),
              (window, rects, numrects), -1)
SDL_ON_DEMAND(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
SDL_ON_DEMAND(void*, SDL_GL_GetProcAddress, (const char* proc), (proc), nullptr)

SDL_ON_DEMAND(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags),
              nullptr)
SDL_ON_DEMAND_VOID(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
SDL_ON_DEMAND(int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo* info), (renderer, info), -1)
SDL_ON_DEMAND(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h), -1)
SDL_ON_DEMAND(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
              (renderer, format, access, w, h), nullptr)
SDL_ON_DEMAND_VOID(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
SDL_ON_DEMAND(int, SDL_LockTexture, (SDL_Texture * texture, const SDL_Rect* rect, void** pixels, int* pitch),
              (texture, rect, pixels, pitch), -1)
SDL_ON_DEMAND_VOID(SDL_UnlockTexture, (SDL_Texture * texture), (texture))
SDL_ON_DEMAND(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
              (renderer, r, g, b, a), -1)
SDL_ON_DEMAND(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
SDL_ON_DEMAND(int, SDL_RenderCopy,
              (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),
              (renderer, texture, srcrect, dstrect), -1)
SDL_ON_DEMAND_VOID(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))

SDL_ON_DEMAND(int, SDL_LockSurface, (SDL_Surface * surface), (surface), -1)
SDL_ON_DEMAND_VOID(SDL_UnlockSurface, (SDL_Surface * surface), (surface))
SDL_ON_DEMAND(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b), 0)

SDL_ON_DEMAND(SDL_AudioDeviceID, SDL_OpenAudioDevice,
              (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
               int allowed_changes),
              (device, iscapture, desired, obtained, allowed_changes), 0)
SDL_ON_DEMAND(int, SDL_GetNumAudioDevices, (int iscapture), (iscapture), 0)
SDL_ON_DEMAND(const char*, SDL_GetAudioDeviceName, (int index, int iscapture), (index, iscapture), nullptr)
SDL_ON_DEMAND_VOID(SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
SDL_ON_DEMAND_VOID(SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
SDL_ON_DEMAND(int, SDL_QueueAudio, (SDL_AudioDeviceID dev, const void* data, Uint32 len), (dev, data, len), -1)
SDL_ON_DEMAND(Uint32, SDL_GetQueuedAudioSize, (SDL_AudioDeviceID dev), (dev), 0)

}  // extern "C"
