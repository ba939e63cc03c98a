/*
 * Shows the board's LCD in an SDL window and feeds the keyboard and the mouse to the board's
 * keypad and touch panel. RunWindow loops until the board asks to end: it polls events, passes
 * keys through ChordMaker, which turns them into single presses or two-key chords, then draws the
 * composed LCD dimmed by the panel brightness and waits kFrameMs. It returns false when there is
 * no display or SDL fails, so the caller can run headless.
 */
#include "sim/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "sim/board.h"

namespace sim {
namespace {

// A second key that goes down within this many ms of the first joins it in a chord.
constexpr Uint32 kChordWindowMs = 60;
constexpr Uint32 kFrameMs = 33;

// Several host keys can map to the same keypad key; keys not listed give nullopt and are ignored.
std::optional<uint8_t> key_of(SDL_Keycode k)
{
    switch (k) {
    case SDLK_UP: return 1;
    case SDLK_DOWN: return 10;
    case SDLK_LEFT: return 18;
    case SDLK_RIGHT: return 2;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 9;
    case SDLK_BACKSPACE: return 17;
    case SDLK_m: return 16;
    case SDLK_SPACE:
    case SDLK_s: return 37;
    case SDLK_h: return 44;
    case SDLK_a: return 36;
    case SDLK_x: return 29;
    case SDLK_ESCAPE:
    case SDLK_r: return kKeyReset;
    default: return std::nullopt;
    }
}

// Turns key downs and ups into single presses or two-key chords: a press waits
// briefly for a second key before it goes out alone.
class ChordMaker {
public:
    explicit ChordMaker(Keypad& k) : keypad_(k) {}

    void down(uint8_t key, Uint32 now)
    {
        if (active_) return;  // a third key while a press is out: the driver ignores it
        // Example: key 1 pending since t=0 and key 2 goes down at t=30: the chord {1, 2} goes out,
        // smaller key first. The same key going down again only restarts its wait.
        if (pending_ != kNone && pending_ != key) {
            const auto first = static_cast<uint8_t>(pending_);
            send(KeyChord{std::min(first, key), std::max(first, key)});
            return;
        }
        pending_ = key;
        since_ = now;
    }
    void up(uint8_t key)
    {
        // A tap released within the window goes out alone and is released at once by the check
        // below.
        if (pending_ == key) send(KeyChord{key, 0});
        if (active_ && (active_->first == key || active_->second == key)) {
            keypad_.release(*active_);
            active_.reset();
        }
    }
    void tick(Uint32 now)
    {
        // The unsigned subtraction stays right when the tick counter wraps.
        if (pending_ != kNone && now - since_ >= kChordWindowMs) send(KeyChord{static_cast<uint8_t>(pending_), 0});
    }

private:
    static constexpr int kNone = -1;

    // The chord stays active until either of its keys goes up.
    void send(KeyChord c)
    {
        pending_ = kNone;
        keypad_.press(c);
        active_ = c;
    }

    Keypad& keypad_;
    int pending_ = kNone;  // key waiting for a partner
    std::optional<KeyChord> active_;
    Uint32 since_ = 0;
};

struct Sdl {
    bool ok = false;
    Sdl() { ok = SDL_Init(SDL_INIT_VIDEO) == 0; }
    ~Sdl()
    {
        // SDL is shut down only if it was started.
        if (ok) SDL_Quit();
    }
};

}  // namespace

bool WindowAvailable()
{
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

bool RunWindow(Board& board)
{
    if (!WindowAvailable()) return false;
    Sdl sdl;
    if (!sdl.ok) {
        std::printf("board: no window (%s), running headless\n", SDL_GetError());
        return false;
    }
    SDL_Window* win = SDL_CreateWindow("simboard", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       plat::kLcdWidth, plat::kLcdHeight, 0);
    // Each step is tried only if the one before succeeded, so the single texture check below
    // covers all three.
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    SDL_Texture* tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                               plat::kLcdWidth, plat::kLcdHeight)
                           : nullptr;
    auto cleanup = [&] {
        if (tex) SDL_DestroyTexture(tex);
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
    };
    if (!tex) {
        std::printf("board: no window (%s), running headless\n", SDL_GetError());
        cleanup();
        return false;
    }

    ChordMaker chords(board.keypad());
    // A release is sent only after a left press that began in the window.
    bool touching = false;
    while (!board.end_requested()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: board.request_quit(); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // Auto-repeat is skipped, so a held key does not press again.
                if (e.key.repeat) break;
                const bool down = e.type == SDL_KEYDOWN;
                if (e.key.keysym.sym == SDLK_p) {
                    // The power key follows the host key's state directly and bypasses chord
                    // making.
                    board.keypad().set(&KeypadView::power_key, down);
                } else if (e.key.keysym.sym == SDLK_l) {
                    if (down) board.lid(!board.lid_open());
                } else if (auto k = key_of(e.key.keysym.sym)) {
                    if (down) chords.down(*k, SDL_GetTicks());
                    else chords.up(*k);
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    board.touch_panel().press(e.button.x, e.button.y);
                    touching = true;
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && touching) {
                    board.touch_panel().release();
                    touching = false;
                }
                break;
            default: break;
            }
        }
        // Sends a press whose chord window ran out while no events came.
        chords.tick(SDL_GetTicks());

        auto rgb = board.compose_lcd();
        // The panel's brightness setting dims the window a little.
        const double dim = 0.6 + 0.4 * board.display().brightness() / double(kLcdBrightMax);
        for (auto& c : rgb) c = static_cast<uint8_t>(c * dim);
        // The row pitch is three bytes per pixel for RGB24.
        SDL_UpdateTexture(tex, nullptr, rgb.data(), plat::kLcdWidth * 3);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        SDL_Delay(kFrameMs);
    }
    // The SDL objects are destroyed here, before the Sdl guard's destructor shuts SDL down.
    cleanup();
    return true;
}

}  // namespace sim
