/*
 * Turns one command, given as its words, into a call on the board and wraps what the board says in
 * a ControlReply. RunControl tries the commands in a fixed order, checks each one's word count,
 * and parses numbers and sides with the helpers here before calling the board. The board's methods
 * hand back an error text, and done passes it through unchanged, so an empty text from the board
 * means the command was done. The modem and wifi words are handed on whole to their own handlers.
 * ControlUsage holds the help text that boardctl prints.
 */
#include "sim/control.h"
#include "sim/modem.h"
#include "sim/wifi.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"

namespace sim {
namespace {

// Accepts only a whole base-10 number that fits in 32 bits. For "12x", strtol stops at the x, so
// *end is non-zero and the text is refused. An empty string is refused outright, and errno catches
// values beyond long's range. out is written only on success.
bool parse_int(const std::string& s, int& out)
{
    char* end = nullptr;
    // strtol sets errno only on failure, so a stale value from an earlier call would otherwise
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Unlike parse_int, out is written even when the text is refused. isfinite turns away "inf", "nan"
// and values that overflow to infinity.
bool parse_double(const std::string& s, double& out)
{
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && !*end && std::isfinite(out);
}

// Only these exact lower-case words are accepted, and side is left untouched otherwise.
bool parse_side(const std::string& s, Side& side)
{
    if (s == "left") side = Side::Left;
    else if (s == "right") side = Side::Right;
    else return false;
    return true;
}

ControlReply fail(std::string e) { return {std::move(e), {}}; }
// Both build a reply with empty output. done carries whatever error text it is given, so a board
// method that returns an empty string yields success.
ControlReply done(std::string e = {}) { return {std::move(e), {}}; }

}  // namespace

const char* ControlUsage()
{
    // boardctl prints this for help and when no command is given. These are the forms RunControl
    // below matches, except for modem and wifi, whose words go on to their own handlers.
    return "commands:\n"
           "  key NAME [press|release|tap]    NAME: RESET CANCEL CONFIRM MENU UP DOWN LEFT RIGHT SET HEAT ARC XY,\n"
           "                                  a chord A+B (MENU+LEFT), or POWER (it powers off only when held,\n"
           "                                  100 ms at least: press, not tap)\n"
           "  key raw CODE                    a raw keypad code (0..65535, 0x.. allowed), whatever it means\n"
           "  touch X Y [press|release|tap]\n"
           "  lid open|close\n"
           "  fibre load left|right [kind=SM angle=0.5 clad=125 core=9 ecc=0 offset=0 tilt=0 chip=0\n"
           "                         recess=0 lip=0 ragged=0 spot=0 dirt=0 sticks=0 load=1800 seed=1 ...]\n"
           "                                  angle=, ecc=, offset= and tilt= set both views; anglex= / angley=\n"
           "                                  (eccx= eccy= offsetx= offsety= tiltx= tilty=) set one view.\n"
           "                                  A description no fibre has is refused and nothing is loaded.\n"
           "  fibre remove left|right\n"
           "  usb in|out\n"
           "  usb size BYTES|off              a stick that refuses writes beyond BYTES (0: write-protected)\n"
           "  power adapter|battery [LEVEL]   LEVEL: battery charge 0..100 %\n"
           "  env T P H                       degC -40..85, kPa 30..120, % 0..100\n"
           "  fault motor-stuck|motor-refuse MOTOR [off]   MOTOR: xfocus xalign lpress yfocus yalign rpress all\n"
           "  fault stop-refuse [off]\n"
           "  fault arc-dark [off]            the arc runs its time but strikes no discharge\n"
           "  fault fb0-absent [off]          the frame-buffer device /dev/fb0 cannot be opened\n"
           "  fault over-limit MOTOR [off]    the motor's over-limit bit stays set\n"
           "  fault camera-registers x|y|both [off]   every arc wipes that camera's sensor registers\n"
           "  fault eeprom-worn PAGE [off]    writes to the page are acknowledged but not kept\n"
           "  fault eeprom-no-answer PAGE [READS|off]   reads of the page get no answer (every one, or the\n"
           "                                  next READS)\n"
           "  fault eeprom-power-cut N [torn] | eeprom-power-restore   after N more page writes the chip takes no\n"
           "                                  write (torn: half of the next one lands) until the power is restored\n"
           "  fault rtc-low-voltage [off] | rtc-absent [off]\n"
           "  fault clear                     ends every fault above\n"
           "  clock YYYY-MM-DD HH:MM:SS          set the clock chip (UTC)\n"
           "  truth NAME ...                  the machine's own values (shown under true_values in state;\n"
           "                                  columns of the standard read-out, which the front monitor mirrors):\n"
           "    arc-column x|y COLUMN         where the arc burns in the picture (320)\n"
           "    arc-strength FACTOR           discharge per drive value at 101.3 kPa, 25 degC (1)\n"
           "    electrodes replace|ARCS       arcs since the electrodes were replaced (0)\n"
           "    self-alignment S              surface-tension pull on a cladding step per nominal fuse (1)\n"
           "    noise SIGMA                   picture noise in grey levels (1)\n"
           "    focus-best x|y STEPS          focus position of the sharpest picture (1500)\n"
           "    axis-row x|y ROW              row of an empty groove's axis (240)\n"
           "    image-offset PX               the grooves' axis (their centre) from the arc's, along the fibre (0)\n"
           "    rotation x|y DEG              the picture turned (0)\n"
           "    mirror-tilt x|y DEG           illumination tilt: unequal dark bands (0)\n"
           "    led-efficiency x|y FACTOR     light per LED level (1)\n"
           "    vignetting x|y SHARE          light lost in the corners (0)\n"
           "    speck x|y COLUMN ROW [RADIUS [DEPTH]] | specks x|y clear   dust on the optics\n"
           "    press-scale lpress|rpress forward|backward STEPS_PER_PX   (1)\n"
           "    align-scale xalign|yalign STEPS_PER_PX                    (10)\n"
           "    backlash MOTOR STEPS          play lost on a reversal (press 5, focus and align 10)\n"
           "  speed motors|heater FACTOR\n"
           "  heater fibre in|out\n"
           "  shot [FILE.png]\n"
           "  state\n"
           "  modem ...                       the 4G/GPS module (modem help)\n"
           "  wifi ...                        access points and the radio link (wifi help)\n"
           "  log                             every device opened and request sent, in order\n"
           "  reboot                          as the device's reboot: the launcher running a program on the board\n"
           "                                  tells every program to end, kills what is left 5 s later, has the\n"
           "                                  board power off and on (EEPROM, stick and world kept; boots in state\n"
           "                                  counts the starts) and starts the program again (the one the device\n"
           "                                  holds, /mnt/fusecore for fusecore); returns once the\n"
           "                                  board has started again (run by a program on the board, once the\n"
           "                                  launcher has taken it). With no program on the board, the power\n"
           "                                  goes off and on alone. Noted in sim/standins.log with its time\n"
           "  quit\n"
           "  help                            this text\n";
}

// The branches are tried from top to bottom, and the first whose words and count match wins. A
// known command with the wrong count of words falls through to the bad-command reply at the end,
// as "key" with four words does.
ControlReply RunControl(Board& board, const std::vector<std::string>& a)
{
    if (a.empty()) return fail("no command");
    const std::string& cmd = a[0];
    const size_t n = a.size();

    // This branch must come before the general key branch, which also takes three words and would
    // otherwise hand "raw" to the board as a key name.
    if (cmd == "key" && n == 3 && a[1] == "raw") {
        char* end = nullptr;
        errno = 0;
        // Base 0 lets strtoul read "0x1F" as 31 and a leading 0 as octal. Negatives such as "-1"
        // wrap beyond 0xFFFF and are refused by the range check, but "-0" would read as 0, which
        // the minus check turns away.
        const unsigned long code = std::strtoul(a[2].c_str(), &end, 0);
        if (a[2].empty() || *end || errno || code > 0xFFFF || a[2][0] == '-') return fail("key raw CODE needs 0..65535");
        board.keypad().raw(static_cast<uint16_t>(code));
        return done();
    }
    // Without an action word the key is tapped; the board judges both the name and the action.
    if (cmd == "key" && (n == 2 || n == 3)) return done(board.key(a[1], n == 3 ? a[2] : "tap"));
    if (cmd == "touch" && (n == 3 || n == 4)) {
        int x = 0, y = 0;
        // Both coordinates must parse as integers; their range is left to the board.
        if (!parse_int(a[1], x) || !parse_int(a[2], y)) return fail("touch X Y needs two numbers");
        return done(board.touch(x, y, n == 4 ? a[3] : "tap"));
    }
    if (cmd == "lid" && n == 2 && (a[1] == "open" || a[1] == "close")) {
        board.lid(a[1] == "open");
        return done();
    }
    // The side is checked before the action. So "fibre load middle" gets the side error, while
    // "fibre swap left" or "fibre remove left extra" gets the usage error.
    if (cmd == "fibre" && n >= 3) {
        Side side;
        if (!parse_side(a[2], side)) return fail("fibre side must be left or right");
        // Every word after the side goes to the board as the fibre's description, and there may be
        // none.
        if (a[1] == "load") return done(board.load_fibre(side, {a.begin() + 3, a.end()}));
        if (a[1] == "remove" && n == 3) {
            board.remove_fibre(side);
            return done();
        }
        return fail("fibre load|remove left|right");
    }
    if (cmd == "usb" && n == 2 && (a[1] == "in" || a[1] == "out")) return done(board.usb(a[1] == "in"));
    if (cmd == "usb" && n == 3 && a[1] == "size") {
        // off is passed as -1, which is why negative counts are refused below. 0 is a real size:
        // the write-protected stick.
        if (a[2] == "off") return done(board.usb_size(-1));
        char* end = nullptr;
        const long long bytes = std::strtoll(a[2].c_str(), &end, 10);
        if (a[2].empty() || *end != 0 || bytes < 0) return fail("usb size needs a count of bytes or off");
        return done(board.usb_size(bytes));
    }
    if (cmd == "power" && (n == 2 || n == 3) && (a[1] == "adapter" || a[1] == "battery")) {
        // The level starts from the board's present level, so "power adapter" without LEVEL passes
        // that level back unchanged. The 0..100 range is not checked here.
        int level = board.power_view().level;
        if (n == 3 && !parse_int(a[2], level)) return fail("LEVEL must be a number");
        return done(board.power(a[1] == "battery", level));
    }
    if (cmd == "env" && n == 4) {
        // The three values are checked only for being finite numbers; the ranges in the usage text
        // are left to the board.
        double t = 0, p = 0, h = 0;
        if (!parse_double(a[1], t) || !parse_double(a[2], p) || !parse_double(a[3], h))
            return fail("env T P H needs three numbers");
        return done(board.env(t, p, h));
    }
    // fault and truth hand every word after the command to the board, which parses and judges
    // them.
    if (cmd == "fault" && n >= 2) return done(board.fault({a.begin() + 1, a.end()}));
    if (cmd == "speed" && n == 3) {
        double f = 0;
        if (!parse_double(a[2], f)) return fail("FACTOR must be a number");
        // The name (motors or heater) is not checked here; the board receives it along with the
        // factor.
        return done(board.speed(a[1], f));
    }
    if (cmd == "heater" && n == 3 && a[1] == "fibre" && (a[2] == "in" || a[2] == "out")) {
        board.heater_fibre(a[2] == "in");
        return done();
    }
    if (cmd == "truth" && n >= 2) return done(board.set_truth({a.begin() + 1, a.end()}));
    if (cmd == "clock" && n == 3) return done(board.set_clock(a[1], a[2]));
    // Without a file the board gets an empty path. boardctl makes a given file name absolute
    // before sending it, because the board writes the picture from its own directory.
    if (cmd == "shot" && n <= 2) return done(board.shot(n == 2 ? a[1] : ""));
    // Besides log and the modem and wifi handlers, this is the only command that returns output; a
    // newline is added after the JSON.
    if (cmd == "state" && n == 1) return {{}, board.state_json() + "\n"};
    // Everything after the first word is handed on, even nothing, so these two commands take any
    // count of words.
    if (cmd == "modem") return ModemControl(board, {a.begin() + 1, a.end()});
    if (cmd == "wifi") return WifiControl(board, {a.begin() + 1, a.end()});
    if (cmd == "log" && n == 1) return {{}, board.request_log().text()};
    // Here the board powers off and on by itself. boardctl sends this only when the launcher
    // reports no program running on the board.
    if (cmd == "reboot" && n == 1) return done(board.reboot());
    if (cmd == "quit" && n == 1) {
        board.request_quit();
        return done();
    }
    return fail("bad command: " + cmd + " (see boardctl --help)");
}

}  // namespace sim
