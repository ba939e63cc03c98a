// The PC side of the link: a pseudo-terminal whose slave the board's launcher
// shows to the programs as /dev/ttyGS0, and the frames and blocks a PC speaks
// on it. The PC owns the master; it has to exist before the board instance
// starts, because the launcher binds the slave when it builds the instance.
//
// Protocol, as the PC sees it:
//   frame      5 bytes: command word (little-endian) and the XOR of its 4 bytes
//   answers    one byte: handshake 0x5A, takeover 0xBB, machine type 0x04,
//              block good 0xFF, image stored 0xFE, failure 0xEE (the main program
//              did not end, a save failed, a record could not be read)
//   block      128 data bytes and their XOR; a block with a wrong XOR gets no
//              answer and is sent again; a block whose bytes stop for 0.25 s is
//              dropped whole, so that the block sent again starts afresh; 1.5 s
//              of silence ends a reception.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"

namespace pclink {

using Bytes = std::vector<uint8_t>;
using Ms = std::chrono::milliseconds;

// Limits of the PC's waits. The splicer sees a frame up to 2.5 s after a quiet
// spell, and the takeover may wait up to 10 s for the main program to end.
inline constexpr Ms kAnswerLimit{5000};
inline constexpr Ms kTakeoverLimit{20000};
inline constexpr Ms kStoreLimit{120000};
// How long the PC waits for a block's 0xFF before it sends the block again; well
// under the splicer's 1.5 s of silence that ends a reception.
inline constexpr Ms kBlockAckLimit{1000};

Bytes Frame(uint32_t word);
uint8_t XorOf(const uint8_t* data, size_t n);

// What a send of the image and the records brought.
struct Download {
    Bytes image;                      // 217 pages
    Bytes header;                     // 30,080 bytes
    std::vector<Bytes> records;       // 128 bytes each, oldest first
    bool imageOk = false;
    bool recordsOk = false;
    bool refused = false;             // the splicer was not taken over: nothing was sent
};

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Creates the pseudo-terminal and names its slave in SIM_DIR/ttyGS0.pty.
    bool Open(const std::string& simDir, std::string* error = nullptr);
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

    void Send(const Bytes& bytes);
    void SendFrame(uint32_t word) { Send(Frame(word)); }
    // Up to n bytes, as many as come before the limit.
    Bytes Read(size_t n, Ms limit);
    std::optional<uint8_t> ReadByte(Ms limit = kAnswerLimit);
    // Everything that comes until `quiet` passes without a byte.
    Bytes Drain(Ms quiet);
    // True once the splicer's end of the line is in raw mode (the tool has set it up).
    bool SlaveRaw() const;

    // One command and its single answer byte (none: nullopt).
    std::optional<uint8_t> Ask(uint32_t word, Ms limit = kAnswerLimit);
    bool Handshake() { return Ask(COM_HANDSHAKE) == kComHandshakeAnswer; }
    void Key(uint8_t code, uint8_t kind);
    Bytes CameraText() { SendFrame(COM_CAMERA_TEXT); return Read(24, kAnswerLimit); }
    std::optional<uint32_t> RecordSize();
    // The whole send of the image, the header and the records.
    Download ReadAll();
    // Sends an image block by block; the splicer's closing byte (0xFE stored,
    // 0xEE failed), nullopt when none came. `refused` tells whether the splicer
    // was not taken over, so that no block went out.
    std::optional<uint8_t> WriteImage(const Bytes& image, bool* refused = nullptr);
    std::optional<uint8_t> SaveUsrPar() { return Ask(COM_SAVE_PARAMETERS, kStoreLimit); }
    void End() { SendFrame(COM_END); }

private:
    // Whether the splicer takes the transfers: it answers the record size only
    // after the takeover, as it does them. Asked before a transfer begins, since
    // the go-ahead byte or the block a refused transfer sends would land among the
    // command frames and put the line out of step.
    bool TakenOver() { return RecordSize().has_value(); }
    bool ReceiveBlocks(int count, Bytes& into);
    int master_ = -1;
    std::string slave_;
    std::string nameFile_;
};

}  // namespace pclink
