/*
 * Drives the display mixer and the vertical split line for the camera views, holds the two camera
 * frame buffers that grabs fill, measures brightness and a bright-column position from those
 * frames, and writes frames and diagnostic dumps as files. GetGraphicsViewRequest turns a view
 * type and the stored calibration into mixer words, which SetGraphicsShow sends to the frame
 * device before redrawing the split line through ShowSplitLine. InitializeGraphics must run before
 * any grab, save or analysis, because all of them read the buffers it allocates, and
 * ReleaseGraphics frees them. File writers mount a RAM file system over /tmp (and the stick on
 * /media where asked), write there first and copy to the final place, with ScopedMount unmounting
 * on each return. The debug dumps share state: fid and fidName between OpenFile and CloseFile, and
 * the handle table between LetMeDebug, iNeedFileHandle and TerminateDebug.
 */
#include "core/appgraphics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/appdevice.h"
#include "core/appfile.h"
#include "core/appglobal.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/appwindow.h"
#include "gui/guibase.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guistring.h"
#include "platform/platio.h"
#include "store/appparameter.h"

// ===========================================================================
// View layouts

namespace {

// Values written into the 8-bit fore buffer: the first when the split line is drawn, the second
// when it is erased.
constexpr uint8_t kColorSplitLine = 187;
constexpr uint8_t kColorClear = 255;
// Left and right columns of the vertical strip that _QuickBlock8 fills for each span of the split
// line.
constexpr uint16_t kSplitLeft = 399;
constexpr uint16_t kSplitRight = 401;

// Top and bottom rows of one vertical piece of the split line.
struct RowSpan {
    uint16_t wTop;
    uint16_t wBottom;
};

// Rows of the split line for a window (and, on the workbench, the splice status).
std::vector<RowSpan> SplitLineRows(const GuiWindow* window, bool draw)
{
    // On the home view the spans follow the splice status. In the COMPLETE state, drawing covers
    // rows 32-421 only, while erasing also clears rows 448-479. Any status not listed gives rows
    // 0-421 and 448-479.
    if (WindowHasView(window, VIEW_HOME)) {
        switch (CoreSpliceStatus()) {
        case SPLICE_STATUS_READY:
            return {{32, 447}};
        case SPLICE_STATUS_COMPLETE:
            return draw ? std::vector<RowSpan>{{32, 421}} : std::vector<RowSpan>{{32, 421}, {448, 479}};
        case SPLICE_STATUS_ESTIMATE:
        case SPLICE_STATUS_PULL:
            return {{32, 421}};
        default:
            return {{0, 421}, {448, 479}};
        }
    }
    if (WindowHasView(window, VIEW_CAMERA_FULL)) {
        return {{32, 447}};
    }
    // The bare camera view has no spans, so ShowSplitLine neither fills nor pushes anything for
    // it.
    if (WindowHasView(window, VIEW_CAMERA_BARE)) {
        return {};
    }
    // Any other window gets one span, rows 32-416.
    return {{32, 416}};
}

// Sends a copy of one 32-bit word to the frame device by ioctl; the result of the call is not
// checked.
void SendFrameWord(unsigned long request, int32_t value)
{
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_FRM), request, &value);
}

}  // namespace

// Types 16-25 are folded onto 0-9 (17 becomes 1); after that only 0-11 are accepted, and on false
// `out` is left untouched. Example for type 1 with lXOffsetH 10 and lXOffsetV 5: a front monitor
// gives X position 96 - 10 = 86, a rear one 10 + 0 = 10, and the X offset is 5 + 26 = 31 in both
// cases.
bool GetGraphicsViewRequest(int type, const GraphicsViewCalibration& cal, GraphicsViewRequest* out)
{
    if (type >= 16 && type <= 25) {
        type -= 16;
    }
    if (type < 0 || type > 11) {
        return false;
    }
    GraphicsViewRequest r{};
    r.iStoredType = type;
    // For a rear monitor the horizontal offset is added to rearAdd; for a front one it is
    // subtracted from frontBase.
    auto xSide = [&](int32_t rearAdd, int32_t frontBase) { return cal.bRear ? cal.lXOffsetH + rearAdd : frontBase - cal.lXOffsetH; };
    auto ySide = [&](int32_t rearAdd, int32_t frontBase) { return cal.bRear ? cal.lYOffsetH + rearAdd : frontBase - cal.lYOffsetH; };
    // Position and offset flags are always set together, so every request that moves an axis sends
    // both of that axis's words.
    auto setX = [&](int32_t position, int32_t offset) {
        r.bXPosition = r.bXOffset = true;
        r.lXPosition = position;
        r.lXOffset = offset;
    };
    auto setY = [&](int32_t position, int32_t offset) {
        r.bYPosition = r.bYOffset = true;
        r.lYPosition = position;
        r.lYOffset = offset;
    };
    switch (type) {
    // Type 0 sets only the layout word. No position or offset word is sent, and SetGraphicsShow
    // leaves the split line alone for this type.
    case 0: r.lLayout = 8; break;
    case 1: r.lLayout = 5; setX(xSide(0, 96), cal.lXOffsetV + 26); break;
    case 2: r.lLayout = 6; setY(ySide(0, 96), cal.lYOffsetV + 26); break;
    case 3:
        r.lLayout = 4;
        setX(xSide(0, 96), cal.lXOffsetV + 43);
        setY(ySide(0, 96), cal.lYOffsetV + 43);
        break;
    case 4:
        r.lLayout = 7;
        // This case ignores the rear/front choice: the positions are always the horizontal offsets
        // plus fixed amounts.
        setX(cal.lXOffsetH + 112, cal.lXOffsetV + 26);
        setY(cal.lYOffsetH + 117, cal.lYOffsetV + 26);
        break;
    case 5: r.lLayout = 9; setX(xSide(0, 96), cal.lXOffsetV); break;
    case 6: r.lLayout = 10; setY(ySide(0, 96), cal.lYOffsetV); break;
    case 7:
        r.lLayout = 11;
        setX(xSide(0, 96), cal.lXOffsetV + 11);
        setY(ySide(0, 96), cal.lYOffsetV + 21);
        break;
    case 8:
        r.lLayout = 12;
        setX(xSide(112, 208), cal.lXOffsetV);
        setY(ySide(117, 213), cal.lYOffsetV);
        break;
    case 9:
        r.lLayout = 3;
        // The vertical offsets are reduced with a floor at 0: lXOffsetV 50 gives 0, and 100 gives
        // 29.
        setX(xSide(113, 209), cal.lXOffsetV > 71 ? cal.lXOffsetV - 71 : 0);
        setY(ySide(114, 210), cal.lYOffsetV > 66 ? cal.lYOffsetV - 66 : 0);
        break;
    case 10: r.lLayout = 13; setX(xSide(0, 96), cal.lXOffsetV + 41); break;
    case 11: r.lLayout = 14; setY(ySide(0, 96), cal.lYOffsetV + 38); break;
    default: return false;
    }
    *out = r;
    return true;
}

// Reads the offsets from the user table and the monitor side from the machine table, and returns
// -1 for an invalid type before anything is sent. The words go out in a fixed order: stored type,
// layout, X position, Y position, X offset, Y offset.
int SetGraphicsShow(int type, GuiWindow* window)
{
    UserInfo user{};
    MachinePar machine{};
    GetTable_UserInfo(&user);
    GetTable_MachinePar(&machine);
    GraphicsViewCalibration cal{user.lXOffsetV, user.lYOffsetV, user.lXOffsetH, user.lYOffsetH,
                                machine.lMonitorPosition != 0};
    GraphicsViewRequest r{};
    if (!GetGraphicsViewRequest(type, cal, &r)) {
        return -1;
    }
    SetTypeInfo(static_cast<uint8_t>(r.iStoredType));
    SendFrameWord(plat::PLAT_FRM_MIXER_LAYOUT, r.lLayout);
    if (r.bXPosition) {
        SendFrameWord(plat::PLAT_FRM_X_POSITION, r.lXPosition);
    }
    if (r.bYPosition) {
        SendFrameWord(plat::PLAT_FRM_Y_POSITION, r.lYPosition);
    }
    if (r.bXOffset) {
        SendFrameWord(plat::PLAT_FRM_X_OFFSET, r.lXOffset);
    }
    if (r.bYOffset) {
        SendFrameWord(plat::PLAT_FRM_Y_OFFSET, r.lYOffset);
    }
    // For every non-zero type the split line is first erased without pushing, then drawn again
    // only for layouts 3, 7 and 12. The LCD sees the result only through the push below.
    if (r.iStoredType != 0) {
        ShowSplitLine(0, 0, window);
        if (r.lLayout == 3 || r.lLayout == 7 || r.lLayout == 12) {
            ShowSplitLine(1, 0, window);
        }
    }
    // The splice status is redrawn only when the active window shows it, the status is not READY
    // and the display hook is set.
    if (WindowHasView(WND_ACTIVE, VIEW_SPLICE_STATUS) && CoreSpliceStatus() != SPLICE_STATUS_READY &&
        coreServices.DisplaySpliceStatus != nullptr) {
        coreServices.DisplaySpliceStatus(WND_ACTIVE);
    }
    // Mixes the whole fore frame onto the LCD, but only while the paint flag is set.
    if (GetWindowPaintFlag() != 0 && window != nullptr && window->pForeFrame != nullptr) {
        _FrameBufferMixFore(0, plat::kLcdHeight, window->pForeFrame);
    }
    return 0;
}

// Returns -1 only for a null window and 0 otherwise, even when there is no fore buffer to fill. A
// non-zero `draw` fills the spans with the line value, zero fills them with the clear value. The
// push happens only when at least one span exists.
int ShowSplitLine(uint8_t draw, uint8_t push, GuiWindow* window)
{
    if (window == nullptr) {
        return -1;
    }
    std::vector<RowSpan> rows = SplitLineRows(window, draw != 0);
    GuiFrame* fore = window->pForeFrame;
    if (fore != nullptr && fore->pBuffer != nullptr) {
        for (const RowSpan& span : rows) {
            _QuickBlock8(kSplitLeft, span.wTop, kSplitRight, span.wBottom, fore->wBufWidth,
                         draw != 0 ? kColorSplitLine : kColorClear, fore->pBuffer);
        }
    }
    if (push != 0 && !rows.empty() && fore != nullptr) {
        _FrameBufferMixFore(0, plat::kLcdHeight, fore);
    }
    return 0;
}

// ===========================================================================
// Frames and grabs

namespace {

// Frame buffers of the X and Y cameras. They are null until InitializeGraphics allocates them and
// null again after ReleaseGraphics.
CameraFrame* _pCamDataX = nullptr;
CameraFrame* _pCamDataY = nullptr;

uint8_t* Pixels(CameraFrame* frame) { return frame != nullptr ? frame->bPixel : nullptr; }
// Stored view type, 0-12, set through SetTypeInfo and read by GetTypeInfo.
uint8_t _bCurrShowType = 0;

// Splits the microseconds into seconds and nanoseconds: 1500000 becomes {1, 500000000}.
void PauseMicros(long micros)
{
    struct timespec t = {micros / 1000000, (micros % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

void SendIlluminationTrigger() { plat::dev_ioctl(GetDeviceFd(PLAT_DEV_LED), plat::PLAT_LED_TRIGGER, nullptr); }

// Grabs one camera into its buffer with the retry rule; true when a frame arrived.
bool GrabCamera(uint8_t camera)
{
    int fd = GetDeviceFd(PLAT_DEV_CAM);
    bool x = camera == kCameraX;
    uint8_t* buffer = Pixels(x ? _pCamDataX : _pCamDataY);
    if (fd == -1 || buffer == nullptr) {
        return false;
    }
    plat::DeviceBlockArg arg{buffer, kCameraFrameBytes};
    for (int attempt = 1; attempt <= kGrabAttempts; ++attempt) {
        if (plat::dev_ioctl(fd, x ? plat::PLAT_CAM_X_GRAB : plat::PLAT_CAM_Y_GRAB, &arg) == 0) {
            return true;
        }
        if (attempt == kGrabResendAttempt) {
            plat::CameraConfigBlock block{};
            if (BuildCameraConfig(camera, &block) == 0) {
                plat::DeviceBlockArg config{&block, sizeof block};
                plat::dev_ioctl(fd, x ? plat::PLAT_CAM_X_CONFIG : plat::PLAT_CAM_Y_CONFIG, &config);
            }
        }
        PauseMicros(kGrabRetryPauseUs);
    }
    return false;
}

// Here camera 0 selects the X buffer and any other value the Y buffer.
const uint8_t* FrameOf(uint8_t camera) { return Pixels(camera == 0 ? _pCamDataX : _pCamDataY); }

}  // namespace

// Returns -1 without allocating when either buffer already exists. If the second allocation fails,
// the first is freed so that both stay null. On success both buffers are zeroed and
// SaveSpliceImage is registered as the splice image saver.
int InitializeGraphics()
{
    _bCurrShowType = 0;
    if (_pCamDataX != nullptr || _pCamDataY != nullptr) {
        return -1;
    }
    _pCamDataX = static_cast<CameraFrame*>(GuiMemAlloc(static_cast<int32_t>(sizeof(CameraFrame))));
    if (_pCamDataX == nullptr) {
        return -1;
    }
    _pCamDataY = static_cast<CameraFrame*>(GuiMemAlloc(static_cast<int32_t>(sizeof(CameraFrame))));
    if (_pCamDataY == nullptr) {
        GuiMemFree(_pCamDataX);
        _pCamDataX = nullptr;
        return -1;
    }
    std::memset(_pCamDataX->bPixel, 0, sizeof(CameraFrame));
    std::memset(_pCamDataY->bPixel, 0, sizeof(CameraFrame));
    SetSpliceImageSaver(SaveSpliceImage);
    return 0;
}

// Frees only buffers that are set and clears the pointers, so a second call does nothing more; it
// always returns 0.
int ReleaseGraphics()
{
    if (_pCamDataY != nullptr) {
        GuiMemFree(_pCamDataY);
        _pCamDataY = nullptr;
    }
    if (_pCamDataX != nullptr) {
        GuiMemFree(_pCamDataX);
        _pCamDataX = nullptr;
    }
    _bCurrShowType = 0;
    return 0;
}

// In this numbering 1 is the X buffer and 2 the Y buffer; every other value gives null.
uint8_t* GetGraphicsEntry(int8_t camera)
{
    if (camera == 1) {
        return Pixels(_pCamDataX);
    }
    if (camera == 2) {
        return Pixels(_pCamDataY);
    }
    return nullptr;
}

// Accepts 0-12. GetGraphicsViewRequest only ever stores 0-11 through this.
int SetTypeInfo(uint8_t type)
{
    if (type > 12) {
        return -1;
    }
    _bCurrShowType = type;
    return 0;
}

int GetTypeInfo() { return _bCurrShowType; }

// Sends one illumination trigger, then grabs each camera selected in the mask. A failed X grab
// does not stop the Y grab. The result is -1 when the camera device is not open (nothing is sent
// then) or when any selected grab failed. A mask of 0 only triggers and returns 0.
int GetGraphicsData(uint8_t mask)
{
    if (GetDeviceFd(PLAT_DEV_CAM) == -1) {
        return -1;
    }
    SendIlluminationTrigger();
    int result = 0;
    if ((mask & kGrabX) != 0 && !GrabCamera(kCameraX)) {
        result = -1;
    }
    if ((mask & kGrabY) != 0 && !GrabCamera(kCameraY)) {
        result = -1;
    }
    return result;
}

// Replaces each kept byte with its absolute difference from `next`, adds that difference into
// `sums`, and tracks the float total and the largest difference. The subtraction is done in int,
// so kept 10 against next 250 gives 240 with no wrap. `sums` must hold kCameraFrameBytes entries.
FrameDiff DiffCameraFrames(uint8_t* kept, const uint8_t* next, uint32_t* sums)
{
    FrameDiff diff{0, 0.0F};
    for (size_t i = 0; i < kCameraFrameBytes; ++i) {
        const auto d = static_cast<uint8_t>(std::abs(kept[i] - next[i]));
        kept[i] = d;
        sums[i] += d;
        diff.fSum += d;
        diff.bMax = std::max(diff.bMax, d);
    }
    return diff;
}

// Sums four 64x64 blocks with the listed top-left corners. Shifting right by 12 divides by 4096,
// the pixel count of a block, giving a mean of 0-255; block b's mean is packed into byte b, so
// block 0's mean of 100 is the low byte. A null frame or `out` still returns 0, with `out`
// untouched.
int GetCornerBrightness(uint8_t camera, uint32_t* out)
{
    const uint8_t* frame = FrameOf(camera);
    if (frame == nullptr || out == nullptr) {
        return 0;
    }
    static constexpr int kCorners[4][2] = {{128, 88}, {448, 88}, {128, 328}, {448, 328}};
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
        uint32_t sum = 0;
        for (int y = 0; y < 64; ++y) {
            const uint8_t* row = frame + (kCorners[b][1] + y) * kCameraFrameWidth + kCorners[b][0];
            for (int x = 0; x < 64; ++x) {
                sum += row[x];
            }
        }
        word |= ((sum >> 12) & 0xFFU) << (8 * b);
    }
    *out = word;
    return 0;
}

// Averages each of the 624 columns 8-631 over rows [rowStart, rowEnd), then takes the
// mean-weighted centroid of the columns above 45% of (largest + smallest). Example: largest 200
// and smallest 20 give a threshold of 99; if only column 100 (mean 200) and column 101 (mean 100)
// pass, the result is (20000 + 10100) / 300 = 100. Callers must pass rowEnd greater than rowStart,
// because the row count is the divisor.
int32_t ArcColumnOf(const uint8_t* frame, uint16_t rowStart, uint16_t rowEnd, int16_t* darkness)
{
    constexpr int kFirstColumn = 8;
    constexpr int kLastColumn = 631;
    constexpr int kColumns = kLastColumn - kFirstColumn + 1;
    uint32_t rows = static_cast<uint32_t>(rowEnd - rowStart);
    uint32_t means[kColumns] = {};
    uint32_t largest = 0;
    uint32_t smallest = 255;
    uint32_t total = 0;
    for (int c = 0; c < kColumns; ++c) {
        uint32_t sum = 0;
        for (uint32_t y = rowStart; y < rowEnd; ++y) {
            sum += frame[y * kCameraFrameWidth + static_cast<uint32_t>(kFirstColumn + c)];
        }
        means[c] = sum / rows;
        largest = std::max(largest, means[c]);
        smallest = std::min(smallest, means[c]);
        total += means[c];
    }
    if (darkness != nullptr) {
        *darkness = static_cast<int16_t>(100 - static_cast<int32_t>(total / kColumns));
    }
    auto threshold = static_cast<uint32_t>(static_cast<double>(largest + smallest) * 0.45);
    uint64_t weighted = 0;
    uint64_t weight = 0;
    for (int c = 0; c < kColumns; ++c) {
        if (means[c] > threshold) {
            weighted += static_cast<uint64_t>(means[c]) * static_cast<uint64_t>(kFirstColumn + c);
            weight += means[c];
        }
    }
    // 0 when no column is above the threshold.
    return weight == 0 ? 0 : static_cast<int32_t>(weighted / weight);
}

// Uses rows 8-471 and always returns 0; `column` is left untouched when the frame or `column` is
// null.
int GetElectrodeLocation(uint8_t camera, int32_t* column)
{
    const uint8_t* frame = FrameOf(camera);
    if (frame != nullptr && column != nullptr) {
        *column = ArcColumnOf(frame, 8, 472, nullptr);
    }
    return 0;
}

// Equal rows set the column to 0 and return -1. Reversed rows, rows past the frame height, or a
// null frame or `column` return -1 with `column` untouched.
int GetElectrodeLocationEx(uint8_t camera, int32_t* column, int16_t* darkness, uint16_t rowStart, uint16_t rowEnd)
{
    if (rowStart == rowEnd) {
        if (column != nullptr) {
            *column = 0;
        }
        return -1;
    }
    const uint8_t* frame = FrameOf(camera);
    if (frame == nullptr || column == nullptr || rowStart > rowEnd || rowEnd > kCameraFrameHeight) {
        return -1;
    }
    *column = ArcColumnOf(frame, rowStart, rowEnd, darkness);
    return 0;
}

// ===========================================================================
// Grey BMP files

namespace {

constexpr unsigned long kSyncMount = MS_SYNCHRONOUS;   // 16
constexpr const char* kRamfsTarget = "/tmp";
constexpr const char* kStickTarget = "/media";

// Each helper reports success only when the mount or unmount call returned 0.
bool MountRamfs() { return plat::sys_mount("ramfs", kRamfsTarget, "ramfs", kSyncMount, nullptr) == 0; }
bool MountStick() { return plat::sys_mount(plat::kStickDevice, kStickTarget, "vfat", kSyncMount, nullptr) == 0; }
bool UnmountRamfs() { return plat::sys_umount(kRamfsTarget, 0) == 0; }
bool UnmountStick() { return plat::sys_umount(kStickTarget, 0) == 0; }

// A mount held for a scope: unmounted on every way out unless released before.
class ScopedMount {
public:
    ScopedMount() = default;
    ~ScopedMount() { release(); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    // The unmount function is recorded even when mounting fails; mounted_ stays false in that
    // case, so release never calls it.
    bool Mount(bool (*mount)(), bool (*unmount)(), const char* failText)
    {
        mounted_ = mount();
        unmount_ = unmount;
        failText_ = failText;
        return mounted_;
    }
    bool mounted() const { return mounted_; }
    // Unmounts now; false (after printing the failure text) when that failed.
    bool release()
    {
        if (!mounted_) {
            return true;
        }
        // Cleared before unmounting, so a failed unmount is reported once and is not tried again
        // by the destructor.
        mounted_ = false;
        if (!unmount_()) {
            if (failText_ != nullptr) {
                std::printf("%s\n", failText_);
            }
            return false;
        }
        return true;
    }

private:
    bool mounted_ = false;
    bool (*unmount_)() = nullptr;
    const char* failText_ = nullptr;
};

// The RAM file system over /tmp and, when asked, the stick on /media, each failure
// reported with its message.
bool MountForFiles(ScopedMount& ramfs, ScopedMount* stick)
{
    if (!ramfs.Mount(MountRamfs, UnmountRamfs, "umount ramfs failed")) {
        std::printf("mount ramfs failed\n");
        return false;
    }
    if (stick != nullptr && !stick->Mount(MountStick, UnmountStick, "umount usb failed")) {
        std::printf("mount usb failed\n");
        return false;
    }
    return true;
}

// Creates a directory and its parents with the program's directory mode.
bool MakeDirs(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) {
            continue;
        }
        if (::mkdir(partial.c_str(), kDirMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// 256 four-byte entries whose first three bytes equal the index and whose fourth is 0, so pixel
// value v is shown as grey v. The table is built on the first call only.
const uint8_t* GreyPalette()
{
    static uint8_t palette[1024];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
            palette[4 * i + 3] = 0;
        }
        built = true;
    }
    return palette;
}

// Writes a grey BMP of rows given top first; false when any byte did not reach the file.
bool WriteGreyBmp(int fd, int width, int height, const uint8_t* rowsTopFirst)
{
    GreyBmpHeader header = MakeGreyBmpHeader(width, height);
    if (!WriteAll(fd, &header, sizeof header) || !WriteAll(fd, GreyPalette(), 1024)) {
        return false;
    }
    for (int y = height - 1; y >= 0; --y) {
        if (!WriteAll(fd, rowsTopFirst + static_cast<size_t>(y) * static_cast<size_t>(width),
                      static_cast<size_t>(width))) {
            return false;
        }
    }
    return true;
}

// The file is created or truncated with kFileMode, and UniqueFd closes it on every return.
bool WriteGreyBmpFile(const char* path, int width, int height, const uint8_t* rowsTopFirst)
{
    UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
    if (!fd.valid()) {
        std::printf("Failed to open %s\n", path);
        return false;
    }
    return WriteGreyBmp(fd.get(), width, height, rowsTopFirst);
}

// The part after the last '/', or the whole path when it has none.
const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// The file size is the pixel offset plus one byte per pixel: 320x240 adds 76800 bytes. The header
// describes 8 bits per pixel and 256 palette colours.
GreyBmpHeader MakeGreyBmpHeader(int width, int height)
{
    GreyBmpHeader h{};
    uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    h.file.wType = kBmpType;
    h.file.lFileSize = kGreyBmpPixelOffset + pixels;
    h.file.lPixelOffset = kGreyBmpPixelOffset;
    h.info.lHeaderSize = sizeof(GuiBmpInfoHeader);
    h.info.iWidth = width;
    h.info.iHeight = height;
    h.info.wPlanes = 1;
    h.info.wBitCount = 8;
    h.info.lImageSize = pixels;
    h.info.lColorsUsed = 256;
    h.info.lColorsImportant = 256;
    return h;
}

// Keeps odd rows (2r+1) and even columns (2c), halving each dimension. For the X camera, the first
// four output columns of each row are overwritten with that source row's column 8.
void SubsampleRecordImage(const uint8_t* frame, bool xCamera, uint8_t* picture)
{
    for (int r = 0; r < kRecordImageHeight; ++r) {
        const uint8_t* row = frame + static_cast<size_t>(2 * r + 1) * kCameraFrameWidth;
        uint8_t* out = picture + static_cast<size_t>(r) * kRecordImageWidth;
        for (int c = 0; c < kRecordImageWidth; ++c) {
            out[c] = row[2 * c];
        }
        if (xCamera) {
            for (int c = 0; c < 4; ++c) {
                out[c] = row[8];
            }
        }
    }
}

// One more than the highest number found in names made of the prefix, 1-6 decimal digits and the
// suffix. "XCam_007.bmp" and "XCam_012.bmp" give 13. The result is 1 when the directory cannot be
// opened or no name matches. The six-digit limit keeps stoi within int.
int NextFileNumber(const char* dir, const char* prefix, const char* suffix)
{
    int highest = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir), ::closedir);
    if (d == nullptr) {
        return 1;
    }
    size_t prefixLength = std::strlen(prefix);
    size_t suffixLength = std::strlen(suffix);
    while (const dirent* entry = ::readdir(d.get())) {
        std::string name = entry->d_name;
        if (name.size() <= prefixLength + suffixLength || name.compare(0, prefixLength, prefix) != 0 ||
            name.compare(name.size() - suffixLength, suffixLength, suffix) != 0) {
            continue;
        }
        std::string digits = name.substr(prefixLength, name.size() - prefixLength - suffixLength);
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            continue;
        }
        highest = std::max(highest, std::stoi(digits));
    }
    return highest + 1;
}

// Files are numbered slot + 1, so slot 4 writes "/tmp/X_00005.bmp" and "/tmp/Y_00005.bmp". Each
// camera gets its own trigger and grab just before its file is written. Any failure while
// capturing returns -1 before anything is copied.
int SaveSpliceImage(uint16_t slot)
{
    ScopedMount ramfs;
    if (!ramfs.Mount(MountRamfs, UnmountRamfs, nullptr)) {
        std::printf("Failed to mount ramfs to /tmp\n");
        return -1;
    }
    unsigned number = static_cast<unsigned>(slot) + 1;
    // One buffer is reused for both cameras, since each picture is written out before the next
    // grab.
    std::vector<uint8_t> picture(static_cast<size_t>(kRecordImageWidth) * kRecordImageHeight);
    char tmpPath[2][64];
    for (int camera = 0; camera < 2; ++camera) {
        bool x = camera == 0;
        std::snprintf(tmpPath[camera], sizeof tmpPath[camera], x ? "%sX_%05u.bmp" : "%sY_%05u.bmp", "/tmp/", number);
        UniqueFd fd(::open(tmpPath[camera], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
        if (!fd.valid()) {
            std::printf("Failed to open %s\n", tmpPath[camera]);
            return -1;
        }
        SendIlluminationTrigger();
        if (!GrabCamera(x ? kCameraX : kCameraY)) {
            std::printf(x ? "Failed to Get Data from Camera X\n" : "Failed to Get Data from Camera Y\n");
            return -1;
        }
        SubsampleRecordImage(Pixels(x ? _pCamDataX : _pCamDataY), x, picture.data());
        if (!WriteGreyBmp(fd.get(), kRecordImageWidth, kRecordImageHeight, picture.data())) {
            std::printf("Failed to write %s\n", tmpPath[camera]);
            return -1;
        }
    }
    if (!MakeDirs(kRecordImageDir)) {
        return -1;
    }
    // A failed copy of one file does not stop the other; either failure makes the result -1.
    int result = 0;
    for (auto& path : tmpPath) {
        std::string target = std::string(kRecordImageDir) + "/" + BaseName(path);
        if (CopyFile(path, target.c_str()) != 1) {
            std::printf("Failed to copy %s\n", path);
            result = -1;
        }
    }
    return result;
}

// Names are fixed before the grab. On the stick, each camera takes the next free number for its
// prefix. Otherwise the number comes from a 4-byte counter in r.log: a short read or a stored
// value above 1999 counts as 0, so the numbers run 1-2000 (stored 2000 gives 1 next).
int GetGraphicsSave(uint8_t mask, uint8_t toStick)
{
    MakeDirs("/mnt/usr/Record");
    ScopedMount ramfs;
    ScopedMount stick;
    if (!MountForFiles(ramfs, toStick != 0 ? &stick : nullptr)) {
        return -1;
    }
    char names[2][32];
    if (toStick != 0) {
        int xNumber = NextFileNumber(kStickTarget, "XCam_", ".bmp");
        int yNumber = NextFileNumber(kStickTarget, "YCam_", ".bmp");
        std::printf("XCam*.bmp--%d exist, YCam*.bmp--%d exist\n", xNumber - 1, yNumber - 1);
        std::snprintf(names[0], sizeof names[0], "XCam_%03d.bmp", xNumber);
        std::snprintf(names[1], sizeof names[1], "YCam_%03d.bmp", yNumber);
    } else {
        const char* counterPath = "./usr/Record/r.log";
        UniqueFd counter(::open(counterPath, O_RDWR | O_CREAT | O_CLOEXEC, kFileMode));
        if (!counter.valid()) {
            std::printf("Failed to open %s\n", counterPath);
            return -1;
        }
        uint32_t last = 0;
        if (!ReadExact(counter.get(), &last, sizeof last) || last > 1999) {
            last = 0;
        }
        uint32_t next = last + 1;
        // The new count is stored at offset 0 before the device check and the grab, so the number
        // is used up even when the capture fails.
        if (::lseek(counter.get(), 0, SEEK_SET) != 0 || !WriteAll(counter.get(), &next, sizeof next)) {
            std::printf("Failed to write %s\n", counterPath);
            return -1;
        }
        std::snprintf(names[0], sizeof names[0], "CamX_%04u.bmp", next);
        std::snprintf(names[1], sizeof names[1], "CamY_%04u.bmp", next);
    }
    if (GetDeviceFd(PLAT_DEV_CAM) == -1) {
        return -1;
    }
    SendIlluminationTrigger();
    int result = 0;
    for (int camera = 0; camera < 2; ++camera) {
        // Bit 0 of the mask selects the X camera and bit 1 the Y camera.
        if ((mask & (1 << camera)) == 0) {
            continue;
        }
        bool x = camera == 0;
        if (!GrabCamera(x ? kCameraX : kCameraY)) {
            result = -1;   // the old frame is still written, as a picture of what was shown
        }
        std::string tmp = std::string("/tmp/") + names[camera];
        if (!WriteGreyBmpFile(tmp.c_str(), kCameraFrameWidth, kCameraFrameHeight, Pixels(x ? _pCamDataX : _pCamDataY))) {
            result = -1;
            continue;
        }
        std::string target = toStick != 0 ? std::string("/media/") + names[camera]
                                          : std::string("/mnt/usr/Record/") + names[camera];
        if (CopyFile(tmp.c_str(), target.c_str()) != 1) {
            result = -1;
        }
        ::unlink(tmp.c_str());
    }
    // Both mounts are released here so that unmount failures reach the result; releasing a mount
    // that was never made returns true.
    if (!ramfs.release()) {
        result = -1;
    }
    if (!stick.release()) {
        result = -1;
    }
    return result;
}

// The name must not contain '/'. It becomes "CamX_<name>" and "CamY_<name>" under
// /mnt/usr/imgRecord. The grab result is ignored, so a failed grab writes whatever the buffer
// already holds.
int GetGraphicsSaveWithName(uint8_t mask, const char* name)
{
    if (name == nullptr || std::strchr(name, '/') != nullptr) {
        return -1;
    }
    MakeDirs("/mnt/usr/imgRecord");
    ScopedMount ramfs;
    if (!MountForFiles(ramfs, nullptr)) {
        return -1;
    }
    if (GetDeviceFd(PLAT_DEV_CAM) == -1) {
        return -1;
    }
    SendIlluminationTrigger();
    int result = 0;
    for (int camera = 0; camera < 2; ++camera) {
        if ((mask & (1 << camera)) == 0) {
            continue;
        }
        bool x = camera == 0;
        GrabCamera(x ? kCameraX : kCameraY);
        std::string file = std::string(x ? "CamX_" : "CamY_") + name;
        std::string tmp = "/tmp/" + file;
        if (!WriteGreyBmpFile(tmp.c_str(), kCameraFrameWidth, kCameraFrameHeight, Pixels(x ? _pCamDataX : _pCamDataY)) ||
            CopyFile(tmp.c_str(), ("/mnt/usr/imgRecord/" + file).c_str()) != 1) {
            std::printf("failed to copy image files\n");
            result = -1;
        }
    }
    return ramfs.release() ? result : -1;
}

// Writes no header and grabs nothing: the raw bytes currently in each buffer go to /media/CamX and
// /media/CamY. The temporary file is closed before the copy so that all its data is on /tmp.
int GetGraphicsSaveEx()
{
    ScopedMount ramfs;
    ScopedMount stick;
    if (!MountForFiles(ramfs, &stick)) {
        return -1;
    }
    int result = 0;
    for (int camera = 0; camera < 2; ++camera) {
        const char* name = camera == 0 ? "CamX" : "CamY";
        const uint8_t* frame = Pixels(camera == 0 ? _pCamDataX : _pCamDataY);
        std::string tmp = std::string("/tmp/") + name;
        UniqueFd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
        if (!fd.valid() || frame == nullptr || !WriteAll(fd.get(), frame, kCameraFrameBytes)) {
            result = -1;
            continue;
        }
        fd.reset();
        if (CopyFile(tmp.c_str(), (std::string("/media/") + name).c_str()) != 1) {
            result = -1;
        }
        ::unlink(tmp.c_str());
    }
    // If the RAM unmount fails, the stick is not released here but its destructor unmounts it on
    // return.
    if (!ramfs.release() || !stick.release()) {
        return -1;
    }
    return result;
}

// The RAM file system is mounted on the first call only; the mount result is not checked, and the
// flag is set either way, even when the image is null. Files go to "/mnt/252_NN.bmp" with NN
// cycling 00-99, so the 101st call overwrites the first file. The counter advances even when the
// write fails.
int Save252PicToSD(const uint8_t* image)
{
    constexpr int kWidth = 488;
    static int counter = 0;
    static bool ramfsMounted = false;
    if (!ramfsMounted) {
        MountRamfs();
        ramfsMounted = true;
    }
    if (image == nullptr) {
        return 0;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/mnt/252_%02d.bmp", counter);
    counter = (counter + 1) % 100;
    return WriteGreyBmpFile(path, kWidth, kCameraFrameHeight, image) ? 1 : 0;
}

// ===========================================================================
// Diagnostic dumps

namespace {

using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// State shared by OpenFile, CloseFile, GetFid and SaveData2File. tmpFlag records that OpenFile
// mounted the RAM file system; it is never cleared, so later calls skip that mount.
FILE* fid = nullptr;
bool tmpFlag = false;
std::string fidName;
// Debug files by handle number; a null slot is free.
FILE* _fileHandle[kDebugHandles] = {};

// Prints the given function name, number, result and text in one bracketed line.
void PrintBracket(const char* function, int line, int result, const char* text)
{
    std::printf("[%s][line=%d][return=%d]:%s\n", function, line, result, text);
}

// Opens a file for appending, creating it when missing.
UniqueFile OpenAppend(const char* path, const char* missingText)
{
    FILE* file = std::fopen(path, "a+");
    if (file == nullptr) {
        if (missingText != nullptr) {
            std::printf("%s\n", missingText);
        }
        file = std::fopen(path, "w+");
    }
    return UniqueFile(file);
}

// Values are right-aligned in three characters and separated by commas, with none after the last:
// {5, 120} gives "  5,120".
void WriteProfileLine(FILE* file, const uint8_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        std::fprintf(file, i + 1 < count ? "%3d," : "%3d", values[i]);
    }
    std::fprintf(file, "\n");
}

}  // namespace

// A failed stick mount returns 1 rather than -1. The horizontal file gets two lines of
// kBrightWaveCols values, taken from offsets 3840 and 4480. The vertical file gets eight lines of
// kBrightWaveRows values, line i starting at i * kBrightWaveRows.
int GetBrightWaveSave()
{
    ScopedMount stick;
    if (!stick.Mount(MountStick, UnmountStick, nullptr)) {
        PrintBracket("GetBrightWaveSave", 780, 1, "failed to mount udisk");
        return 1;
    }
    std::printf("save brightwave\n");
    const uint8_t* wave = GetTable_BrightWave();
    {
        UniqueFile horizontal = OpenAppend("/media/brightwaveHor.txt", "Not find brightwaveHor");
        if (horizontal == nullptr) {
            std::printf("create file %s faild.\n", "/media/brightwaveHor.txt");
        } else {
            UniqueFile vertical = OpenAppend("/media/brightwaveVer.txt", nullptr);
            if (vertical == nullptr) {
                PrintBracket("GetBrightWaveSave", 821, 0, "failed to create file");
            } else if (wave != nullptr) {
                WriteProfileLine(horizontal.get(), wave + 3840, plat::kBrightWaveCols);
                WriteProfileLine(horizontal.get(), wave + 4480, plat::kBrightWaveCols);
                for (int i = 0; i < 8; ++i) {
                    WriteProfileLine(vertical.get(), wave + plat::kBrightWaveRows * i, plat::kBrightWaveRows);
                }
            }
        }
    }
    if (!stick.release()) {
        std::printf("umount usb failed\n");
        return -1;
    }
    return 0;
}

int GetCmosRegSave()
{
    ScopedMount ramfs;
    ScopedMount stick;
    if (!MountForFiles(ramfs, &stick)) {
        return -1;
    }
    // An empty suffix means any name with the prefix followed by 1-6 digits counts.
    int xNumber = NextFileNumber(kStickTarget, "CmosX_", "");
    int yNumber = NextFileNumber(kStickTarget, "CmosY_", "");
    std::printf("CmosX*--%d exist, CmosY*--%d exist\n", xNumber - 1, yNumber - 1);
    char names[2][32];
    std::snprintf(names[0], sizeof names[0], "CmosX_%03d", xNumber);
    std::snprintf(names[1], sizeof names[1], "CmosY_%03d", yNumber);
    int result = 0;
    {
        // Opened files are closed when this block ends, before the copies below. An early return
        // also closes them and unmounts both file systems through the destructors.
        UniqueFile files[2];
        for (int i = 0; i < 2; ++i) {
            std::string tmp = std::string("/tmp/") + names[i];
            files[i].reset(std::fopen(tmp.c_str(), "w+"));
            if (files[i] == nullptr) {
                std::printf("create file %s faild.\n", tmp.c_str());
                return -1;
            }
        }
        for (int reg = 0; reg < plat::kCameraRegisterCount; ++reg) {
            for (int i = 0; i < 2; ++i) {
                uint8_t value = 0;
                // Registers are read in pairs, X then Y for each index. The read result is not
                // checked; the value starts at 0.
                ReadCameraReg(i == 0 ? kCameraX : kCameraY, static_cast<uint8_t>(reg), &value);
                std::fprintf(files[i].get(), "Reg[0x%02x]=0x%02x;\n", reg, value);
            }
        }
    }
    for (auto& name : names) {
        std::string tmp = std::string("/tmp/") + name;
        if (CopyFile(tmp.c_str(), (std::string("/media/") + name).c_str()) != 1) {
            result = -1;
        }
        ::unlink(tmp.c_str());
    }
    if (!ramfs.release() || !stick.release()) {
        return -1;
    }
    return result;
}

// Mounts the stick on every call but the RAM file system only once. The name's number is the next
// free one on the stick; printing name + 10 skips the ten-character "CisKbData_" prefix, showing
// for instance "001.txt". The file lives under /tmp until CloseFile copies it, so it must be
// closed with CloseFile.
FILE* OpenFile()
{
    // The stick goes on /media, never over the program's own /mnt.
    if (!MountStick()) {
        std::printf("Failed to mount U disk...\n");
        return nullptr;
    }
    if (!tmpFlag) {
        if (!MountRamfs()) {
            std::printf("Failed to mount ramfs...\n");
            UnmountStick();
            return nullptr;
        }
        tmpFlag = true;
    }
    int number = NextFileNumber(kStickTarget, "CisKbData_", ".txt");
    std::printf("%d file exist already\n", number - 1);
    char name[32];
    std::snprintf(name, sizeof name, "CisKbData_%03d.txt", number);
    std::printf("%s\n", name + 10);
    fidName = name;
    fid = std::fopen((std::string("/tmp/") + name).c_str(), "w+");
    // On open failure only the stick is unmounted; the RAM file system stays mounted.
    if (fid == nullptr) {
        std::printf("file open failed\n");
        if (!UnmountStick()) {
            std::printf("Failed to umount U disk...\n");
        }
    }
    return fid;
}

// The temporary file is deleted only after a successful copy. The stick is unmounted whether or
// not the copy worked, and -1 reports a failed copy.
int CloseFile()
{
    if (fid == nullptr) {
        std::printf("Invalid file\n");
        return -1;
    }
    std::fclose(fid);
    fid = nullptr;
    std::string tmp = "/tmp/" + fidName;
    bool copied = CopyFile(tmp.c_str(), (std::string("/media/") + fidName).c_str()) == 1;
    if (copied) {
        ::unlink(tmp.c_str());
    }
    if (!UnmountStick()) {
        std::printf("Failed to umount U disk...\n");
    }
    if (!copied) {
        std::printf("Failed to copy pictures...\n");
        return -1;
    }
    return 0;
}

FILE* GetFid() { return fid; }

// Writes "a,x" with no trailing separator or line end.
void SaveData2File(int a, float x)
{
    if (fid != nullptr) {
        std::fprintf(fid, "%d,%f", a, static_cast<double>(x));
    }
}

// Results: 1 for bad parameters, 2 for a busy handle, 3 or 4 for a failed stick or RAM mount, 5
// for a failed open, 0 on success. A place of 1 writes "/tmp/log[/dir]/<name>" exactly as named
// and reports number 1. Places 0 and 2 use /media/log and /mnt/log with the next free number: with
// "aim_002.bmp" present, name "aim" and kind 1 give ".../aim_003.bmp" and number 3. Mode 0
// truncates, mode 1 appends.
int LetMeDebug(const char* dir, const char* name, uint8_t kind, uint8_t place, uint8_t mode, uint8_t handle,
               int32_t* number)
{
    if (name == nullptr || place > 2 || mode > 1 || handle >= kDebugHandles || kind > 1 ||
        std::strchr(name, '/') != nullptr) {
        std::printf("%s:wrong parameters\n", "LetMeDebug");
        return 1;
    }
    if (_fileHandle[handle] != nullptr) {
        std::printf("%s:file no.%d is being used\n", "LetMeDebug", handle);
        return 2;
    }
    const char* extension = kind == 0 ? "txt" : "bmp";
    std::string path;
    int32_t fileNumber = 1;
    if (place == 1) {
        // A mount that fails with EBUSY is taken as already mounted.
        if (!MountRamfs() && errno != EBUSY) {
            std::printf("%s:failed to mount ramfs\n", "LetMeDebug");
            return 4;
        }
        std::string base = dir != nullptr ? std::string("/tmp/log/") + dir : std::string("/tmp/log");
        MakeDirs(base);
        path = base + "/" + name;
    } else {
        if (place == 0 && !MountStick() && errno != EBUSY) {
            std::printf("%s:failed to mount udisk\n", "LetMeDebug");
            return 3;
        }
        std::string base = std::string(place == 0 ? "/media/log" : "/mnt/log") + (dir != nullptr ? std::string("/") + dir : "");
        MakeDirs(base);
        fileNumber = NextFileNumber(base.c_str(), (std::string(name) + "_").c_str(), (std::string(".") + extension).c_str());
        char file[256];
        std::snprintf(file, sizeof file, "%s/%s_%03d.%s", base.c_str(), name, fileNumber, extension);
        path = file;
    }
    FILE* file = std::fopen(path.c_str(), mode == 0 ? "w" : "a");
    if (file == nullptr) {
        // Only the stick is unmounted after a failed open; the RAM file system stays mounted.
        if (place == 0) {
            UnmountStick();
        }
        std::printf("%s: failed to open/create %s\n", "LetMeDebug", path.c_str());
        return 5;
    }
    _fileHandle[handle] = file;
    if (number != nullptr) {
        *number = fileNumber;
    }
    return 0;
}

// Null for an out-of-range handle or a slot that is not open.
FILE* iNeedFileHandle(uint8_t handle)
{
    if (handle >= kDebugHandles) {
        std::printf("%s:failed to fetch file handle with the code %d\n", "iNeedFileHandle", handle);
        return nullptr;
    }
    return _fileHandle[handle];
}

// The stick is unmounted only for place 0, and only once every handle is closed. The RAM file
// system is never unmounted here, and `dir` is not used.
void TerminateDebug(const char* dir, const char* name, uint8_t place, uint8_t handle)
{
    (void)dir;
    if (name == nullptr || place > 2 || handle >= kDebugHandles) {
        std::printf("%s:wrong parameters\n", "TerminateDebug");
        return;
    }
    if (_fileHandle[handle] == nullptr) {
        std::printf("%s:file no.%d is not opened\n", "TerminateDebug", handle);
        return;
    }
    std::fclose(_fileHandle[handle]);
    _fileHandle[handle] = nullptr;
    bool allClosed = std::all_of(std::begin(_fileHandle), std::end(_fileHandle), [](FILE* f) { return f == nullptr; });
    if (allClosed && place == 0) {
        UnmountStick();
    }
}

// The stdio buffer is flushed first, so that text already written through the FILE comes before
// the image written straight to its descriptor. The result is always 0.
int saveAimAdjustImage(FILE* file, const uint8_t* frame)
{
    if (file == nullptr || frame == nullptr) {
        return 0;
    }
    std::fflush(file);
    WriteGreyBmp(::fileno(file), kCameraFrameWidth, kCameraFrameHeight, frame);
    return 0;
}

// Opens handles 0 and 1 as new numbered BMP files on the stick, fills them from the current (or,
// with `grab`, freshly grabbed) buffers, and closes them. The second close unmounts the stick once
// all handles are free. Both opens write `number`, so the value shown is the Y file's. Open
// results are ignored; a handle that stays null is skipped by saveAimAdjustImage.
int saveFiberImageToFile(const char* dir, const char* nameX, const char* nameY, uint8_t grab)
{
    int32_t number = 0;
    LetMeDebug(dir, nameX, 1, 0, 0, 0, &number);
    LetMeDebug(dir, nameY, 1, 0, 0, 1, &number);
    if (grab != 0) {
        // Waits 80 ms before grabbing both cameras.
        PauseMicros(80 * 1000);
        GetGraphicsData(kGrabBoth);
    }
    saveAimAdjustImage(_fileHandle[0], Pixels(_pCamDataX));
    saveAimAdjustImage(_fileHandle[1], Pixels(_pCamDataY));
    TerminateDebug(dir, nameX, 0, 0);
    TerminateDebug(dir, nameY, 0, 1);

    GuiWindow* window = WND_ACTIVE;
    if (window != nullptr && window->pForeFrame != nullptr && window->pForeFrame->pBuffer != nullptr) {
        GuiFrame* fore = window->pForeFrame;
        // Clears the area where the number is shown, then prints the number in green with the pen
        // at (90, 420) and mixes 30 rows from row 391 onto the LCD.
        _QuickBlock8(90, 390, 150, 421, fore->wBufWidth, 255, fore->pBuffer);
        char text[16];
        std::snprintf(text, sizeof text, "%d", number);
        GuiString* string = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
        if (string != nullptr) {
            if (window->pCursor != nullptr) {
                window->pCursor->wPenX = 90;
                window->pCursor->wPenY = 420;
            }
            _StringDirectPut(string, window->pCursor, GetFontObject("_TXT_GREEN"), fore);
            _FrameBufferMixFore(391, 30, fore);
            DeleteStringDirect(string);
        }
    }
    return 0;
}

// Each value is written to the file and echoed to standard output, followed by a space, with one
// line end at the close.
void SaveDataByte(FILE* file, const uint8_t* data, int count)
{
    if (file == nullptr || data == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::fprintf(file, "%d ", data[i]);
        std::printf("%d ", data[i]);
    }
    std::fprintf(file, "\n");
    std::printf("\n");
}

// Same as SaveDataByte, with floats printed through "%f".
void SaveDataEx(FILE* file, const float* data, int count)
{
    if (file == nullptr || data == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::fprintf(file, "%f ", static_cast<double>(data[i]));
        std::printf("%f ", static_cast<double>(data[i]));
    }
    std::fprintf(file, "\n");
    std::printf("\n");
}

namespace {

// One-second pause used around closing files and unmounting the stick.
constexpr long kDumpSettleUs = 1000 * 1000;

// One plain file name: not empty, no directory part, not "." or "..".
bool PlainFileName(const char* name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strlen(name) < 128;
}

}  // namespace

// 0 on success. Otherwise the result is 1 and *file is null, and the stick is unmounted again if
// it was mounted. The file is opened for appending on the stick, and the stick stays mounted until
// CloseFileEx.
int OpenFileEx(const char* name, FILE** file)
{
    if (file == nullptr) {
        return 1;
    }
    *file = nullptr;
    if (!PlainFileName(name)) {
        PrintBracket("OpenFileEx", 1400, 1, "refused file name");
        return 1;
    }
    if (!MountStick()) {
        PrintBracket("OpenFileEx", 1405, 1, "failed to mount udisk");
        return 1;
    }
    *file = std::fopen((std::string(kStickTarget) + "/" + name).c_str(), "a+");
    if (*file == nullptr) {
        PrintBracket("OpenFileEx", 1414, 1, "failed to create file");
        UnmountStick();
        return 1;
    }
    return 0;
}

// Closes the file, waits one second, then unmounts the stick. The result is 0 even when the
// unmount fails, and -1 for a null pointer or file.
int CloseFileEx(FILE** file)
{
    if (file == nullptr || *file == nullptr) {
        std::printf("Invalid file\n");
        return -1;
    }
    std::fclose(*file);
    *file = nullptr;
    PauseMicros(kDumpSettleUs);
    if (!UnmountStick()) {
        std::printf("Failed to umount U disk...\n");
    }
    return 0;
}

namespace {

// Writes one value per pixel as "0x%02x, ", a line end after each row.
void WriteFrameValues(FILE* file, const uint8_t* values)
{
    for (int y = 0; y < kCameraFrameHeight; ++y) {
        for (int x = 0; x < kCameraFrameWidth; ++x) {
            std::fprintf(file, "0x%02x, ", values[static_cast<size_t>(y) * kCameraFrameWidth + x]);
        }
        std::fprintf(file, "\n");
    }
}

}  // namespace

// Needs a single-camera mask and at least two frames. When the stick cannot be mounted, the
// results go to standard output only. When the stick mounts but the RAM mount or the file fails,
// the result is -1. Each of frames - 1 pairs diffs the previous frame against the next grab. The
// per-pixel noise is the mean of those differences: 5 frames give 4 pairs, and a sum of 40 gives
// 10.
int GetNosie(uint8_t camera, uint8_t frames)
{
    std::printf("start get nosie\n");
    if ((camera != kGrabX && camera != kGrabY) || frames < 2) {
        return -1;
    }
    // The stick goes on /media (never over the program's own /mnt); the files are
    // made under /tmp and copied to it at the end.
    ScopedMount stick;
    ScopedMount ramfs;
    UniqueFile noise;
    if (!stick.Mount(MountStick, UnmountStick, nullptr)) {
        std::printf("USB disk mount failed\n");
    } else {
        if (!ramfs.Mount(MountRamfs, UnmountRamfs, nullptr)) {
            std::printf("Failed to mount ramfs...\n");
            return -1;
        }
        std::printf("open noise.txt\n");
        noise.reset(std::fopen("/tmp/noise.txt", "w+"));
        if (noise == nullptr) {
            std::printf("%s, open file failed\n", "GetNosie");
            return -1;
        }
    }
    const bool toStick = noise != nullptr;
    std::printf("Get Graphics data\n");
    // The same mask value serves as GetGraphicsEntry's camera number.
    const auto* frame = GetGraphicsData(camera) == 0 ? GetGraphicsEntry(static_cast<int8_t>(camera)) : nullptr;
    if (frame == nullptr) {
        std::printf("%s failed\n", "GetNosie");
        return -1;
    }
    std::vector<uint8_t> kept(kCameraFrameBytes);
    std::vector<uint32_t> sums(kCameraFrameBytes, 0);
    const int pairs = frames - 1;
    for (int k = 1; k <= pairs; ++k) {
        // The previous frame must be copied, because `frame` points into the buffer that the next
        // grab overwrites.
        std::memcpy(kept.data(), frame, kCameraFrameBytes);
        std::printf("Frm diff %d\n", frames - k);
        UniqueFile pair;
        if (toStick) {
            char path[32];
            std::snprintf(path, sizeof path, "/tmp/frm%d.txt", k);
            // If this file cannot be opened, the pair's average goes to standard output instead.
            pair.reset(std::fopen(path, "w+"));
        }
        frame = GetGraphicsData(camera) == 0 ? GetGraphicsEntry(static_cast<int8_t>(camera)) : nullptr;
        if (frame == nullptr) {
            std::printf("%s failed\n", "GetNosie");
            return -1;
        }
        const FrameDiff diff = DiffCameraFrames(kept.data(), frame, sums.data());
        const double ave = static_cast<double>(diff.fSum / static_cast<float>(kCameraFrameBytes));
        if (pair != nullptr) {
            std::fprintf(pair.get(), "diff with frame:%d and frame:%d\n", k, k + 1);
            WriteFrameValues(pair.get(), kept.data());
            std::fprintf(pair.get(), "FrameNum:%d, AVE: %f\n", k, ave);
        } else {
            std::printf("FrameNum:%d, AVE: %f\n", k, ave);
        }
    }
    std::vector<uint8_t> means(kCameraFrameBytes);
    float total = 0;
    for (size_t i = 0; i < kCameraFrameBytes; ++i) {
        // Each difference is at most 255, so the mean fits in a byte.
        means[i] = static_cast<uint8_t>(sums[i] / static_cast<uint32_t>(pairs));
        total += means[i];
    }
    const double average = static_cast<double>(total / static_cast<float>(kCameraFrameBytes));
    if (!toStick) {
        std::printf("Total Average:%f\n", average);
        return 0;
    }
    std::fprintf(noise.get(), "Total FrameNum:%d\n", pairs);
    std::fprintf(noise.get(), "DATA:\n");
    WriteFrameValues(noise.get(), means.data());
    std::fprintf(noise.get(), "Total Average:%f\n", average);
    // Closing the file before the copy puts all its buffered data on /tmp.
    noise.reset();
    // Copy results are not checked.
    CopyFile("/tmp/noise.txt", (std::string(kStickTarget) + "/noise.txt").c_str());
    for (int k = 1; k <= pairs; ++k) {
        char from[32];
        char to[48];
        std::snprintf(from, sizeof from, "/tmp/frm%d.txt", k);
        std::snprintf(to, sizeof to, "%s/frm%d.txt", kStickTarget, k);
        CopyFile(from, to);
    }
    // Pauses one second before and one second after unmounting; the RAM file system is released
    // before the stick.
    PauseMicros(kDumpSettleUs);
    ramfs.release();
    stick.release();
    PauseMicros(kDumpSettleUs);
    std::printf("save file to USB disk\n");
    return 0;
}
