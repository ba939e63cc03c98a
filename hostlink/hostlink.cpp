// The PC link tool. The main thread reads five-byte command frames from the USB
// serial line and carries each one out; a worker thread answers the camera-thread
// command. Until the PC asks for the takeover the main program owns the board and
// this tool only answers fixed questions and passes key events on; after it, the
// tool holds the EEPROM, the record file and the screen, and exchanges the
// parameter image and the records with the PC in acknowledged blocks.
#include "hostlink/hostlink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mqueue.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "core/appdevice.h"
#include "core/appglobal.h"
#include "core/apptext.h"
#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guistring.h"
#include "gui/guiwindow.h"
#include "platform/fileio.h"
#include "platform/platio.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/moduleanalyse.h"
#include "store/paraanalyse.h"
#include "store/syseeprom.h"

const std::array<uint8_t, 24> kCameraThreadText = {'S', 't', 'a', 'r', 't', '_', 'C', 'a', 'm', 'e', 'r', 'a',
                                                   '_', 'T', 'h', 'r', 'e', 'a', 'd', 0,   '0', 0,   0,   0};

namespace {

constexpr const char* kTmpParFile = "/tmp/tmpParFile";
constexpr int kRecordCopyBytes = 4 + kComHeaderBytes;    // descriptor word, then the header
constexpr int kMachineByteOfLanguage = 8;
constexpr int kMachineByteOfNation = 60;
constexpr int kE2promBytes = kE2promPages * kE2promPageSize;
constexpr int kSilentReadSleepMs = 1000;
constexpr int kFusecorePollMs = 100;

// ---- Program state ----
int fd_tty = -1;
termios oldoptions{};
bool oldoptionsValid = false;
mqd_t mqFd = static_cast<mqd_t>(-1);
sem_t _sem;
bool semReady = false;
std::thread worker;
std::atomic<bool> workerStop{false};
std::atomic<bool> loopStop{false};
// Both threads write the port; one write at a time keeps a block or an answer whole.
std::mutex portMutex;

// ---- Transfer state ----
std::array<uint8_t, kComImageBytes> parBuffer{};
std::array<uint8_t, kE2promBytes> _E2promData{};
const MODULEINFO* _pValidModuleInfo = nullptr;
// The record header copy: the descriptor word, then the header.
std::vector<uint8_t> recordCopy;
uint8_t* _pRecord = nullptr;
int _iRecord = -1;
uint8_t* buff = nullptr;
uint8_t* buffRecord = nullptr;
int fileSize = 0;

// ---- Takeover and status screen ----
bool systemStarted = false;
bool takenOver = false;
GuiWindow* frmSample = nullptr;
GuiButton* lblButton = nullptr;
uint32_t _lLangType = 0;

// The texts the status label shows, made with the status screen and deleted at the end.
GuiString* txtLblComStart = nullptr;
GuiString* txtLblWritePar = nullptr;
GuiString* txtLblReadPar = nullptr;
GuiString* txtLblSavePar = nullptr;
GuiString* txtLblSendLang = nullptr;
GuiString* txtLblWait = nullptr;
GuiString* txtLblComOver = nullptr;

// Each status text and its words, in the order they are made.
struct TextResource {
    GuiString** ppText;
    const char* pWords;
};
constexpr TextResource kTextResources[] = {
    {&txtLblComStart, kTextComStart}, {&txtLblWritePar, kTextWritePar}, {&txtLblReadPar, kTextReadPar},
    {&txtLblSavePar, kTextSavePar},   {&txtLblSendLang, kTextSendLang}, {&txtLblWait, kTextWait},
    {&txtLblComOver, kTextComOver},
};

int frmSample_Initialize() { return 0; }
int frmSample_Release() { return 0; }
int frmSample_Paint() { return 0; }
int frmSample_Process() { return 0; }

uint8_t Xor(const uint8_t* data, size_t length)
{
    uint8_t x = 0;
    for (size_t i = 0; i < length; ++i) x ^= data[i];
    return x;
}

uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

ssize_t PortWrite(int fd, const void* data, size_t length)
{
    std::lock_guard lock(portMutex);
    return Seams().PortWrite(fd, data, length);
}

// ---- Device defaults of the seams ----
ssize_t DeviceRead(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }
ssize_t DeviceWrite(int fd, const void* buffer, size_t length) { return ::write(fd, buffer, length); }
bool DeviceReadable(int fd, unsigned ms)
{
    pollfd p{fd, POLLIN, 0};
    int r = 0;
    while ((r = ::poll(&p, 1, static_cast<int>(ms))) < 0 && errno == EINTR) {
    }
    // A line that went away is left to the read, which reports it.
    return r != 0;
}
void DeviceSleep(unsigned ms) { ::usleep(ms * 1000U); }

// Calls f with the process id of every process of the system but this one.
template <typename F>
void ForEachProcess(F f)
{
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        f(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
}

// A living process (not a zombie) whose program name is exactly `name`.
bool IsLivingProgram(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return stat.compare(open + 1, close - open - 1, name) == 0 && state != 'Z' && state != 'X';
}

bool DeviceFusecoreRunning()
{
    bool found = false;
    ForEachProcess([&](pid_t pid) { found = found || IsLivingProgram(pid, "fusecore"); });
    return found;
}

// The monitor script is told to end only when its command line is exactly the
// one the system starts it with, so that no other process is hit by a name match.
int DeviceStopMonitor()
{
    int stopped = 0;
    ForEachProcess([&](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!args.empty() && args.back() == '\0') args.pop_back();
        for (char& c : args) {
            if (c == '\0') c = ' ';
        }
        if (args == kMonitorCommandLine && ::kill(pid, SIGTERM) == 0) ++stopped;
    });
    return stopped;
}

int DeviceMount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    return plat::sys_mount(source, target, fstype, flags, data);
}
int DeviceUmount(const char* target) { return plat::sys_umount(target, 0); }

void DeviceStartSystem()
{
    InitializeGUI();
    InitializeParameter();
    InitializeDevFrame();
}

// ---- Worker thread ----
void task()
{
    std::array<uint8_t, 24> text = kCameraThreadText;
    for (;;) {
        while (sem_wait(&_sem) != 0 && errno == EINTR) {
        }
        if (workerStop.load()) return;
        text[20] = '0';
        PortWrite(fd_tty, text.data(), text.size());
    }
}

// ---- Block protocol ----

// Waits for the PC's 0xFF: the first read that brings anything decides.
int WaitAck(int fd)
{
    for (int i = 0; i < kComAckTries; ++i) {
        uint8_t answer[2];
        const ssize_t n = Seams().PortRead(fd, answer, 1);
        if (n <= 0) continue;
        return n == 1 && answer[0] == kComBlockAck ? 0 : -1;
    }
    return -1;
}

int SendBlock(int fd, const uint8_t* data)
{
    ComBlock block{};
    std::memcpy(block.bData, data, kComBlockData);
    block.bCheck = Xor(block.bData, kComBlockData);
    if (PortWrite(fd, &block, sizeof block) != static_cast<ssize_t>(sizeof block)) return -1;
    return WaitAck(fd);
}

// Commands that work on what the takeover readies are refused before it.
bool NeedsTakeover(uint32_t word)
{
    if (takenOver) return true;
    std::printf("hostlink: command 0x%08X refused: the board has not been taken over\n", word);
    return false;
}

// Stops the monitor script and the main program and waits until the main
// program is gone. True when it is.
bool StopMainProgram()
{
    Seams().StopMonitor();
    Seams().RunCommand("killall fusecore");
    for (int waited = 0; waited < kFusecoreEndWaitMs; waited += kFusecorePollMs) {
        if (!Seams().FusecoreRunning()) return true;
        Seams().SleepMs(kFusecorePollMs);
    }
    return !Seams().FusecoreRunning();
}

void BuildStatusScreen()
{
    frmSample = BuildStdWindow(WINDOW_STYLE_FACTORY, frmSample_Initialize, frmSample_Release, frmSample_Paint,
                               frmSample_Process);
    _lLangType = LoadU32(parBuffer.data() + 8 * kE2promPageSize + kMachineByteOfLanguage);
    SyncLanguageChange(static_cast<LanguageId>(_lLangType));
    txtResource_Initialize();
    if (frmSample == nullptr) return;
    lblButton = CreateButtonDirect(4, 0, 0, 2, 800, 480, 0, 0, GetBrushObject("_DSK_BRSH"), GetCursorObject("_USER_WND"),
                                   GetFontObject("_TXT_BLK"), frmSample->pForeFrame, nullptr, nullptr, nullptr);
}

void CloseRecord()
{
    if (_iRecord >= 0) ::close(_iRecord);
    _iRecord = -1;
    recordCopy.clear();
    recordCopy.shrink_to_fit();
    _pRecord = nullptr;
}

}  // namespace

// ===========================================================================
// Seams

HostlinkSeams DeviceSeams()
{
    return HostlinkSeams{DeviceRead,        DeviceReadable, DeviceWrite,  DeviceSleep,       vsystem,
                         DeviceFusecoreRunning, DeviceStopMonitor, DeviceMount, DeviceUmount, DeviceStartSystem,
                         true};
}

HostlinkSeams& Seams()
{
    static HostlinkSeams seams = DeviceSeams();
    return seams;
}

// ===========================================================================
// Program

int OpenDev(const char* path)
{
    const int fd = ::open(path, O_RDWR);
    if (fd < 0) return -1;
    if (::tcgetattr(fd, &oldoptions) != 0) {
        ::close(fd);
        return -1;
    }
    oldoptionsValid = true;
    return fd;
}

void set_speed(int fd)
{
    termios options{};
    ::tcflush(fd, TCIOFLUSH);
    if (::tcgetattr(fd, &options) != 0) return;
    ::cfsetispeed(&options, B115200);
    ::cfsetospeed(&options, B115200);
    if (::tcsetattr(fd, TCSANOW, &options) == 0) ::tcflush(fd, TCIOFLUSH);
}

int set_Parity(int fd)
{
    termios options{};
    if (::tcgetattr(fd, &options) != 0) return -1;
    options.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    options.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    options.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    ::tcflush(fd, TCIFLUSH);
    options.c_cc[VTIME] = 15;
    options.c_cc[VMIN] = 0;
    return ::tcsetattr(fd, TCSANOW, &options) == 0 ? 0 : -1;
}

int closeDev(int fd)
{
    // Descriptor 0 is a port like any other when the tool starts without standard input.
    if (fd < 0) return -1;
    if (oldoptionsValid && ::tcsetattr(fd, TCSANOW, &oldoptions) != 0) return -1;
    ::close(fd);
    return 0;
}

int StartWorker(int fd)
{
    fd_tty = fd;
    if (sem_init(&_sem, 0, 0) != 0) return -1;
    semReady = true;
    workerStop = false;
    worker = std::thread(task);
    return 0;
}

void StopWorker()
{
    if (worker.joinable()) {
        workerStop = true;
        sem_post(&_sem);
        worker.join();
    }
    if (semReady) sem_destroy(&_sem);
    semReady = false;
}

void RequestFrameLoopStop() { loopStop = true; }

int RunFrameLoop(int fd)
{
    std::array<uint8_t, sizeof(ComFrame)> frame{};
    size_t gathered = 0;
    while (!loopStop.load()) {
        std::array<uint8_t, sizeof(ComFrame)> bytes{};
        const ssize_t n = Seams().PortRead(fd, bytes.data(), frame.size() - gathered);
        if (n <= 0) {
            Seams().SleepMs(kSilentReadSleepMs);
            continue;
        }
        const size_t got = std::min(static_cast<size_t>(n), frame.size() - gathered);
        std::memcpy(frame.data() + gathered, bytes.data(), got);
        gathered += got;
        if (gathered < frame.size()) continue;
        gathered = 0;
        if (Xor(frame.data(), 4) != frame[4]) {
            std::printf("hostlink: frame %02X %02X %02X %02X %02X refused: wrong check byte\n", frame[0], frame[1],
                        frame[2], frame[3], frame[4]);
            continue;
        }
        if (DispatchCmd(frame.data(), fd) == 1) return 1;
    }
    loopStop = false;
    return 0;
}

int ReleaseAll()
{
    // The worker goes first: nothing may write the port or wait on the semaphore
    // once they are gone.
    StopWorker();
    closeDev(fd_tty);
    fd_tty = -1;
    if (mqFd != static_cast<mqd_t>(-1)) CloseMessageQueue(mqFd);
    mqFd = static_cast<mqd_t>(-1);
    CloseRecord();
    E2prom_close();
    if (lblButton != nullptr) DeleteButtonDirect(lblButton);
    lblButton = nullptr;
    txtResource_Release();
    if (frmSample != nullptr) DeleteWindowDirect(frmSample);
    frmSample = nullptr;
    return 0;
}

int HostlinkMain()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fd_tty = OpenDev(kComPortPath);
    set_speed(fd_tty);
    if (const int r = set_Parity(fd_tty); r != 0) {
        std::printf("hostlink: %s cannot be set up\n", kComPortPath);
        if (fd_tty >= 0) ::close(fd_tty);
        return r;
    }
    mqFd = MessageQueueCreate(0);
    if (StartWorker(fd_tty) != 0) {
        std::printf("sem_init error\n");
        closeDev(fd_tty);
        return 1;
    }
    RunFrameLoop(fd_tty);
    Seams().SleepMs(1000);
    comShowOnScreen(txtLblComOver);
    ReleaseAll();
    return 0;
}

// ===========================================================================
// Commands

int writeCheckHand(int fd, uint8_t value)
{
    PortWrite(fd, &value, 1);
    return 0;
}

int sendMachineType(int fd) { return writeCheckHand(fd, kComMachineType); }

int writeLangConfig(int fd)
{
    const int part = _pValidModuleInfo != nullptr && _pValidModuleInfo->SysParBaseAddr != 0 ? 1 : 0;
    const size_t at = static_cast<size_t>(part * kPartPages + ParPage::Machine) * kE2promPageSize + kMachineByteOfNation;
    return writeCheckHand(fd, _E2promData[at]);
}

int readKeyCode(int fd)
{
    uint8_t key[2];
    int got = 0;
    for (int silent = 0; got < 2 && silent < kComKeyByteTries;) {
        const ssize_t n = Seams().PortRead(fd, key + got, 1);
        if (n == 1) {
            ++got;
        } else {
            ++silent;
        }
    }
    if (got < 2) {
        std::printf("hostlink: key event refused: %d of its 2 bytes came\n", got);
        return 0;
    }
    if (mqFd != static_cast<mqd_t>(-1)) mq_send(mqFd, reinterpret_cast<const char*>(key), 2, 0);
    return 0;
}

int DispatchCmd(const uint8_t* frame, int fd)
{
    const uint32_t word = LoadU32(frame);
    switch (word) {
    case COM_TAKEOVER:
        StartTransPar();
        return 0;
    case COM_SEND_PARAMETERS:
        if (NeedsTakeover(word)) {
            comShowOnScreen(txtLblWritePar);
            writeConfigFile(fd);
            writeRecordFile(fd);
            comShowOnScreen(txtLblWait);
        }
        return 0;
    case COM_RECEIVE_PARAMETERS:
        if (NeedsTakeover(word)) {
            comShowOnScreen(txtLblReadPar);
            readConfigFile(fd);
            comShowOnScreen(txtLblWait);
        }
        return 0;
    case COM_SAVE_PARAMETERS:
        if (NeedsTakeover(word)) {
            comShowOnScreen(txtLblSavePar);
            copyConfigFile(fd);
            comShowOnScreen(txtLblWait);
        }
        return 0;
    case COM_HANDSHAKE:
        writeCheckHand(fd, kComHandshakeAnswer);
        return 0;
    case COM_KEY_EVENT:
        readKeyCode(fd);
        return 0;
    case COM_NATION_CODE:
        if (NeedsTakeover(word)) {
            comShowOnScreen(txtLblSendLang);
            writeLangConfig(fd);
            comShowOnScreen(txtLblWait);
        }
        return 0;
    case COM_RECORD_SIZE:
        if (NeedsTakeover(word)) writeRecordSize(fd);
        return 0;
    case COM_CAMERA_TEXT:
        if (semReady) sem_post(&_sem);
        return 0;
    case COM_MACHINE_TYPE:
        sendMachineType(fd);
        return 0;
    case COM_END:
        return 1;
    default:
        std::printf("hostlink: command 0x%08X refused: not a command\n", word);
        return -1;
    }
}

// ===========================================================================
// Transfers

namespace hostlink {

int ImagePageSource(int imagePage, uint16_t sysParBaseAddr, uint8_t userInfoIndex)
{
    const int part = sysParBaseAddr != 0 ? 1 : 0;
    int partPage = imagePage + (ParPage::FactSys - 2);
    if (imagePage == 0) partPage = userInfoIndex;
    if (imagePage == 1) partPage = ParPage::Reserved;
    return part * kPartPages + partPage;
}

int ChooseModuleInfo(const uint8_t* e2prom)
{
    // The store's choice: the link reads the part that the store and every start use.
    MODULEINFO copies[E2pPage::ModuleCopies];
    std::memcpy(copies, e2prom + static_cast<size_t>(E2pPage::Module) * kE2promPageSize, sizeof copies);
    return ModuleCopyInForce(copies);
}

// Every EEPROM page into the tool's own copy; 1 at the first page that cannot be read.
int ReadE2prom()
{
    for (int page = 0; page < kE2promPages; ++page) {
        if (E2prom_reread_page(static_cast<uint16_t>(page), _E2promData.data() + page * kE2promPageSize) < 0) return 1;
    }
    return 0;
}

int CheckModuleInfo(const MODULEINFO** out)
{
    const int copy = ChooseModuleInfo(_E2promData.data());
    if (copy < 0) return -1;
    *out = reinterpret_cast<const MODULEINFO*>(_E2promData.data() +
                                               static_cast<size_t>(E2pPage::Module + copy) * kE2promPageSize);
    return 0;
}

const uint8_t* ParameterImage() { return parBuffer.data(); }
const RecordFileHeader* RecordHeader()
{
    return _pRecord != nullptr ? reinterpret_cast<const RecordFileHeader*>(_pRecord + 4) : nullptr;
}
bool TakenOver() { return takenOver; }
void UseKeyQueue(int queue) { mqFd = static_cast<mqd_t>(queue); }
const GuiButton* StatusLabel() { return lblButton; }

void ResetState()
{
    CloseRecord();
    parBuffer.fill(0);
    _E2promData.fill(0);
    _pValidModuleInfo = nullptr;
    buff = nullptr;
    buffRecord = nullptr;
    fileSize = 0;
    systemStarted = false;
    takenOver = false;
    loopStop = false;
    mqFd = static_cast<mqd_t>(-1);
}

}  // namespace hostlink

int ReadEEProm()
{
    if (hostlink::ReadE2prom() != 0) return -1;
    const MODULEINFO* info = nullptr;
    if (hostlink::CheckModuleInfo(&info) != 0) {
        std::printf("hostlink: no valid module info in the EEPROM\n");
        return -1;
    }
    if (info->UserInfoIndex >= kUserInfoSlots) {
        std::printf("hostlink: module info names user slot %d\n", info->UserInfoIndex);
        return -1;
    }
    _pValidModuleInfo = info;
    for (int k = 0; k < kSetPages; ++k) {
        const int page = hostlink::ImagePageSource(k, info->SysParBaseAddr, info->UserInfoIndex);
        std::memcpy(parBuffer.data() + k * kE2promPageSize, _E2promData.data() + page * kE2promPageSize,
                    kE2promPageSize);
    }
    return 0;
}

int WriteEEProm()
{
    uint8_t* image = parBuffer.data();
    auto page = [image](int k) { return image + k * kE2promPageSize; };
    // The store renews each page's CRC; the writing stops at the first save that
    // fails, so that the PC learns of it while the rest is still as it was.
    int (*const single[])(uint8_t*) = {SaveUserInfo, nullptr,          SaveFactSysPar, SaveFactMotorPar,
                                       SaveFactMotorDis, nullptr,      nullptr,        SaveSpliceOption,
                                       SaveMachine};
    for (int k = 0; k <= 8; ++k) {
        int r = 0;
        if (k == 1) continue;   // the reserved page is never written
        if (k == 5 || k == 6) {
            r = SaveFactCamera(page(k), k - 5);
        } else {
            r = single[k](page(k));
        }
        if (r != 0) return -1;
    }
    struct Range {
        int first;
        int count;
        int (*save)(uint8_t*, int);
    };
    const Range ranges[] = {{9, ParPage::SpliceTempCount, SaveSpliceTemp},
                            {41, ParPage::SpliceModeCount, SaveSpliceMode},
                            {169, ParPage::HeaterTempCount, SaveHeaterTemp},
                            {185, ParPage::HeaterModeCount, SaveHeaterMode}};
    for (const Range& r : ranges) {
        for (int i = 0; i < r.count; ++i) {
            if (r.save(page(r.first + i), i) != 0) return -1;
        }
    }
    return 0;
}

int OpenRecord()
{
    CloseRecord();
    recordCopy.assign(kRecordCopyBytes, 0);
    _pRecord = recordCopy.data();
    auto* header = reinterpret_cast<RecordFileHeader*>(_pRecord + 4);
    const std::string path = StorePath(kRecordFile);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        _iRecord = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (_iRecord < 0) {
            std::printf("sprecord.bin create failed\n");
            CloseRecord();
            return -2;
        }
        StoreU32(_pRecord, static_cast<uint32_t>(_iRecord));
        std::memcpy(header->szVersion, kRecordVersion, sizeof kRecordVersion);
        if (!plat::write_all_at(_iRecord, header, kComHeaderBytes, 0)) {
            std::printf("sprecord.bin create failed\n");
            CloseRecord();
            return -2;
        }
        return 0;
    }
    // The tool only reads the record file.
    _iRecord = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_iRecord < 0) {
        std::printf("sprecord.bin open failed\n");
        CloseRecord();
        return -2;
    }
    StoreU32(_pRecord, static_cast<uint32_t>(_iRecord));
    const size_t got = plat::read_all_at(_iRecord, header, kComHeaderBytes, 0);
    if (got == static_cast<size_t>(kComHeaderBytes) &&
        std::strncmp(header->szVersion, kRecordVersion, sizeof header->szVersion) == 0) {
        return 0;
    }
    // A header of another version (or cut short) is sent as one without records;
    // the file itself stays as it is.
    std::printf("record version changed: the records are sent with a count of 0, the file is left as it is\n");
    std::memset(header, 0, kComHeaderBytes);
    std::memcpy(header->szVersion, kRecordVersion, sizeof kRecordVersion);
    return 0;
}

int writeConfigFile(int fd)
{
    if (ReadEEProm() != 0) return -1;
    if (WaitAck(fd) != 0) return -1;
    for (fileSize = 0; fileSize < kComImageBytes; fileSize += kComBlockData) {
        if (SendBlock(fd, buff + fileSize) != 0) return -1;
    }
    return 0;
}

int writeRecordFile(int fd)
{
    if (WaitAck(fd) != 0) return -1;
    for (fileSize = 0; fileSize < kComHeaderBytes; fileSize += kComBlockData) {
        if (SendBlock(fd, buffRecord + 4 + fileSize) != 0) return -1;
    }
    const uint16_t count = reinterpret_cast<const RecordFileHeader*>(buffRecord + 4)->wCount;
    for (uint16_t n = 1; n <= count && n != 0; ++n) {
        APPRECORD record{};
        if (ReadRecord(n, &record) != 0) {
            std::printf("hostlink: record %u cannot be read; the send ends\n", n);
            writeCheckHand(fd, kComFailed);
            return -1;
        }
        if (SendBlock(fd, reinterpret_cast<const uint8_t*>(&record)) != 0) return -1;
    }
    return 0;
}

int writeRecordSize(int fd)
{
    uint8_t bytes[4];
    StoreU32(bytes, static_cast<uint32_t>(reinterpret_cast<const RecordFileHeader*>(buffRecord + 4)->wCount) * 128U);
    PortWrite(fd, bytes, sizeof bytes);
    return 0;
}

int readConfigFile(int fd)
{
    fileSize = 0;
    std::array<uint8_t, sizeof(ComBlock)> block{};
    size_t gathered = 0;
    int badBlocks = 0;
    while (fileSize < kComImageBytes) {
        // A block whose bytes stopped lost some on the line: the PC sends it again
        // whole, and the bytes gathered would shift that block and every later one.
        if (gathered > 0 && !Seams().PortReadable(fd, kComBlockGapMs)) {
            std::printf("hostlink: block %d refused: %zu of its %zu bytes came\n", fileSize / kComBlockData, gathered,
                        block.size());
            ++badBlocks;
            gathered = 0;
            continue;
        }
        const ssize_t n = Seams().PortRead(fd, block.data() + gathered, block.size() - gathered);
        if (n <= 0) break;
        gathered += std::min(static_cast<size_t>(n), block.size() - gathered);
        if (gathered < block.size()) continue;
        gathered = 0;
        // The PC sends nothing before a block's answer: a byte already behind it
        // means the block did not start where the PC's did (a byte too many, or a
        // block sent again before its gap), even when its check byte holds.
        if (Seams().PortReadable(fd, 0)) {
            ++badBlocks;
            std::printf("hostlink: block %d refused: more bytes came before its answer\n", fileSize / kComBlockData);
            continue;
        }
        if (Xor(block.data(), kComBlockData) != block[kComBlockData]) {
            ++badBlocks;
            std::printf("hostlink: block %d refused: wrong check byte\n", fileSize / kComBlockData);
            continue;
        }
        writeCheckHand(fd, kComBlockAck);
        std::memcpy(buff + fileSize, block.data(), kComBlockData);
        fileSize += kComBlockData;
    }
    if (fileSize < kComImageBytes) {
        std::printf("hostlink: image refused: %d of %d blocks came (%d refused)\n",
                    fileSize / kComBlockData, kSetPages, badBlocks);
        return 0;
    }
    if (WriteEEProm() != 0) {
        std::printf("hostlink: the received image could not be stored\n");
        writeCheckHand(fd, kComFailed);
        return -1;
    }
    writeCheckHand(fd, kComImageStored);
    return 0;
}

int copyConfigFile(int fd)
{
    if (ReadEEProm() != 0) return -1;
    if (Seams().Mount("ramfs", "/tmp", "ramfs", MS_SYNCHRONOUS, nullptr) != 0) {
        std::printf("hostlink: /tmp cannot be mounted: %s\n", std::strerror(errno));
        return -1;
    }
    const std::string tmp = StorePath(kTmpParFile);
    plat::UniqueFd out = plat::open_file(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!out) {
        Seams().Umount("/tmp");
        return -1;
    }
    bool ok = plat::write_all(out.get(), buff, kComImageBytes) && ::close(out.release()) == 0;
    // The backup is replaced through a temporary name, so a failure leaves the old one whole.
    if (ok) {
        std::array<uint8_t, kComImageBytes> copy{};
        plat::UniqueFd in = plat::open_file(tmp.c_str(), O_RDONLY);
        ok = in && plat::read_exact(in.get(), copy.data(), copy.size()) &&
             WriteFileDurable(kUsrParFile, copy.data(), copy.size()) == 0;
    }
    ::unlink(tmp.c_str());
    if (ok) {
        writeCheckHand(fd, kComImageStored);
    } else {
        std::printf("hostlink: %s could not be written\n", kUsrParFile);
        writeCheckHand(fd, kComFailed);
    }
    Seams().Umount("/tmp");
    return ok ? 0 : -1;
}

int WriteComplete(int fd) { return writeCheckHand(fd, kComBlockAck); }

// ===========================================================================
// Takeover and status screen

int StartTransPar()
{
    // Nothing of the board is touched while the main program may still be writing to it.
    if (!StopMainProgram()) {
        std::printf("hostlink: fusecore did not end; nothing is taken over\n");
        writeCheckHand(fd_tty, kComFailed);
        return -1;
    }
    writeCheckHand(fd_tty, kComTakeoverAnswer);
    if (!systemStarted) {
        Seams().StartSystem();
        systemStarted = true;
    }
    const int image = ReadEEProm();
    const int record = OpenRecord();
    if (image != 0 || record != 0) {
        std::printf("hostlink: takeover failed: parameter image %d, record file %d\n", image, record);
        takenOver = false;
        return -1;
    }
    // A second takeover reads the image and the header again and keeps the screen it built.
    if (Seams().withScreen && frmSample == nullptr) BuildStatusScreen();
    comShowOnScreen(txtLblComStart);
    if (frmSample != nullptr) _FrameBufferRelocate(frmSample->pForeFrame, frmSample->pBackFrame);
    buff = parBuffer.data();
    buffRecord = _pRecord;
    takenOver = true;
    return 0;
}

int comShowOnScreen(GuiString* text)
{
    // Before a takeover built the screen there is nothing to show the text on.
    if (lblButton == nullptr) return 1;
    lblButton->pBrush = GetBrushObject("_DSK_BRSH");
    lblButton->pImage = nullptr;
    lblButton->pString = text;
    _ButtonDirectPut(lblButton);
    return _FrameBufferMixFore(0, 480, lblButton->pFrame);
}

int txtResource_Initialize()
{
    // A takeover whose window could not be built made them already.
    txtResource_Release();
    for (const TextResource& t : kTextResources) {
        *t.ppText = StrAsciiTrans(t.pWords, kStringSize15, kStringWeightNormal);
    }
    return 0;
}

int txtResource_Release()
{
    for (const TextResource& t : kTextResources) {
        DeleteStringDirect(*t.ppText);
        *t.ppText = nullptr;
    }
    return 0;
}
