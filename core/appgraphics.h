// Camera pictures: the view layouts of the video mixer, the two frame buffers and
// their grabs, measurements on a frame, the grey BMP files (record images and
// snapshots) and the diagnostic dumps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gui/guiimage.h"
#include "gui/guiwindow.h"
#include "platform/platreq.h"

// ---------------------------------------------------------------------------
// View layouts

// A view type of the camera layouts (0 none, 5 X alone, 6 Y alone, 7 X above Y, 8 side by side ...).
using GraphicsShowType = uint8_t;
int SetGraphicsShow(int type, GuiWindow* window);
int ShowSplitLine(uint8_t draw, uint8_t push, GuiWindow* window);

// What a view type sends to the mixer: the layout, then the X and Y horizontal
// positions and vertical offsets (absent positions are not sent).
struct GraphicsViewRequest {
    int iStoredType;
    int32_t lLayout;
    bool bXPosition, bYPosition, bXOffset, bYOffset;
    int32_t lXPosition, lYPosition, lXOffset, lYOffset;
};
// Offsets of the camera windows (user table) and the monitor side (machine table).
struct GraphicsViewCalibration {
    int32_t lXOffsetV, lYOffsetV, lXOffsetH, lYOffsetH;
    bool bRear;
};
// false for a refused type.
bool GetGraphicsViewRequest(int type, const GraphicsViewCalibration& cal, GraphicsViewRequest* out);

// ---------------------------------------------------------------------------
// Frames and grabs

inline constexpr uint32_t kCameraFrameBytes = plat::kCamFrameBytes;
inline constexpr int kCameraFrameWidth = plat::kCamWidth;
inline constexpr int kCameraFrameHeight = plat::kCamHeight;

// Grab masks.
inline constexpr uint8_t kGrabX = 1;
inline constexpr uint8_t kGrabY = 2;
inline constexpr uint8_t kGrabBoth = 3;

// A failed grab request is retried after a pause; the camera configuration is
// sent again once, and the grab is given up after the last attempt.
inline constexpr int kGrabAttempts = 2000;
inline constexpr int kGrabResendAttempt = 200;
inline constexpr int kGrabRetryPauseUs = 1000;

int InitializeGraphics();
int ReleaseGraphics();
uint8_t* GetGraphicsEntry(int8_t camera);
int SetTypeInfo(uint8_t type);
int GetTypeInfo();
// 0 when every selected frame was grabbed; -1 when the camera device is closed or a
// grab was given up (that buffer keeps its previous frame).
int GetGraphicsData(uint8_t mask);
int GetCornerBrightness(uint8_t camera, uint32_t* out);
int GetElectrodeLocation(uint8_t camera, int32_t* column);
int GetElectrodeLocationEx(uint8_t camera, int32_t* column, int16_t* darkness, uint16_t rowStart, uint16_t rowEnd);
// The arc column of a frame over rows [rowStart, rowEnd); darkness may be null.
int32_t ArcColumnOf(const uint8_t* frame, uint16_t rowStart, uint16_t rowEnd, int16_t* darkness);

// ---------------------------------------------------------------------------
// Grey BMP files

// File and information header of a grey BMP, as stored.
#pragma pack(push, 1)
struct GreyBmpHeader {
    GuiBmpFileHeader file;
    GuiBmpInfoHeader info;
};
#pragma pack(pop)
static_assert(sizeof(GreyBmpHeader) == 54);
inline constexpr uint32_t kGreyBmpPixelOffset = 1078;
GreyBmpHeader MakeGreyBmpHeader(int width, int height);

inline constexpr const char* kRecordImageDir = "/mnt/usr/record/image";
inline constexpr int kRecordImageWidth = 320;
inline constexpr int kRecordImageHeight = 240;

int SaveSpliceImage(uint16_t slot);
int GetGraphicsSave(uint8_t mask, uint8_t toStick);
int GetGraphicsSaveWithName(uint8_t mask, const char* name);
int GetGraphicsSaveEx();
int Save252PicToSD(const uint8_t* image);
// The 320 x 240 record picture of a frame, rows top first.
void SubsampleRecordImage(const uint8_t* frame, bool xCamera, uint8_t* picture);
// The next free number of files named <prefix>NNN<suffix> in a directory: one
// above the highest present (1 when none), so no existing file is overwritten.
int NextFileNumber(const char* dir, const char* prefix, const char* suffix);

// ---------------------------------------------------------------------------
// Diagnostic dumps

inline constexpr int kDebugHandles = 12;

int GetBrightWaveSave();
int GetCmosRegSave();
FILE* OpenFile();
int CloseFile();
FILE* GetFid();
void SaveData2File(int a, float x);
int LetMeDebug(const char* dir, const char* name, uint8_t kind, uint8_t place, uint8_t mode, uint8_t handle,
               int32_t* number);
FILE* iNeedFileHandle(uint8_t handle);
void TerminateDebug(const char* dir, const char* name, uint8_t place, uint8_t handle);
int saveAimAdjustImage(FILE* file, const uint8_t* frame);
int saveFiberImageToFile(const char* dir, const char* nameX, const char* nameY, uint8_t grab);
