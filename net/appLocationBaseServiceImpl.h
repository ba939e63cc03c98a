// The implementation record of the 4G/GPS location service: the module state last
// reported, and the persistent ring through which every finished splice waits for
// its upload (one JSON file per slot, the ring index in its own file).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

struct APPSPLICE_INFO;

// The ring: its slots, and the files it keeps in its directory.
inline constexpr int kResendSlots = 100;
inline constexpr const char* kResendDir = "/mnt/usr/resend100";
// The queue directory of an older version, emptied at every start.
inline constexpr const char* kOldResendDir = "/mnt/usr/resend";
inline constexpr const char* kQueueIndexName = "cycleQueueIndex.json";
// The line that carries one splice text (the text stays well below it).
inline constexpr size_t kSpliceParaBufferSize = 500;
// Bytes of the index file read at start-up.
inline constexpr size_t kQueueIndexReadSize = 100;
// Mode of the ring directory when it is created.
inline constexpr unsigned kResendDirMode = 0766;

// Index of the resend ring. Invariant: front = (rear + curUsed) mod 100.
struct CycleQueueIndex {
    int front;     // slot that the next append writes, 0..99
    int rear;      // oldest slot not yet acknowledged, 0..99
    int curUsed;   // slots in use, 0..100
};

// The state the module reported last; 0 and empty texts until it reports.
struct Module4G {
    int simCard;
    int gps;                 // 0 invalid, 1 valid, 2 valid from the base station
    int csqLevel;            // 0..4
    int net4G;
    float longitude, latitude;
    float gpgsvLongitude, gpgsvLatitude;
    int satelliteNum;
    int snr0, snr1, snr2, snr3;
    char IMEI[20];
    char mcuVersion[10];
    char usedAPN[50], usedOperator[50];
    char userID[50], userName[50], country[50], company[50];
};

// Ring operations; enqueue, dequeue and peek hold queueMutex.
// Takes the slot to write; a full ring gives up its oldest splice.
int _enqueueFromRear(CycleQueueIndex* index);
// 0 with the oldest slot removed, -1 when empty; the index file is rewritten either way.
int _dequeueFromFront(CycleQueueIndex* index, int* slot);
// 0 with the oldest slot, -1 when empty; nothing changes.
int _getIndexFromFrontWithoutDequeue(CycleQueueIndex* index, int* slot);
// 0, or -1 when the index file cannot be opened.
int _storeIndexToJson(CycleQueueIndex* index);
// 0, or -1 when the index file cannot be opened. An index that is incomplete or
// breaks the ring's bounds leaves the ring empty.
int _restoreIndexFromJson(CycleQueueIndex* index);

// The splice text of the record, without a terminator, into a cleared buffer of
// kSpliceParaBufferSize bytes; nothing for a null pointer. Takes one serialNum.
void initJsonStringOfSplicePara(char* buffer, const APPSPLICE_INFO* info);
// Queues the splice: 0, or -1 when its slot file could not be written.
int _appendSplicePara(const APPSPLICE_INFO* info);

struct LocationBaseServiceImpl {
    Module4G module4G{};
    CycleQueueIndex queueIndex{};
    std::mutex queueMutex;   // over queueIndex and the index file
    int (*_storeIndexToJson)(CycleQueueIndex* index) = ::_storeIndexToJson;
    int (*_restoreIndexFromJson)(CycleQueueIndex* index) = ::_restoreIndexFromJson;
    int (*_enqueueFromRear)(CycleQueueIndex* index) = ::_enqueueFromRear;
    int (*_dequeueFromFront)(CycleQueueIndex* index, int* slot) = ::_dequeueFromFront;
    int (*_getIndexFromFrontWithoutDequeue)(CycleQueueIndex* index, int* slot) = ::_getIndexFromFrontWithoutDequeue;
    void (*initJsonStringOfSplicePara)(char* buffer, const APPSPLICE_INFO* info) = ::initJsonStringOfSplicePara;
    int (*_appendSplicePara)(const APPSPLICE_INFO* info) = ::_appendSplicePara;
    std::mutex resendFileMutex;   // over the slot files
    std::string resendDir = kResendDir;
};

LocationBaseServiceImpl* LocationBaseServiceImplHandler();

// The queue's part of Init, on the directories given (the program passes
// kResendDir and kOldResendDir): the state as at power-on, the index restored,
// the older queue emptied and the ring directory created when missing.
int InitializeResendQueue(const std::string& resendDir, const std::string& oldResendDir);
