// The splice-information text log: for every splice a text file on the USB stick
// with the fibre record, the splice information (with the record being built and
// the splice mode), the splice options and the factory system table, written at
// pause one (file created), pause two and at the end of the splice (appended).
// The texts are GBK encoded with CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "splice/appfiber.h"
#include "store/paratables.h"

enum SpliceFlowType : int {
    FLOW_SUSPEND_ONE = 0,
    FLOW_SUSPEND_TWO = 1,
    FLOW_COMPLETE = 2,
};

// Where openSpliceInfoFile puts the file.
inline constexpr int kSpliceInfoOnMnt = 0;     // "/mnt/%04d.txt"
inline constexpr int kSpliceInfoOnStick = 1;   // "/media/<machine>/%04d.txt", stick mounted

// Writes one flow of splice number. The bytes of the heading; -1 when the file
// cannot be opened or a block could not be written. The stick is unmounted after.
int printSliceInfoToStorage(int flow, int number);
// Opens the file of splice number with the open flags (mounting the stick for
// target 1 and creating the machine directory). The descriptor, or -1 with the
// stick not left mounted.
int openSpliceInfoFile(int target, int number, int flags);
// Writes the heading of a flow. The write's result; -1 for a bad flow or descriptor.
int printPrefix(int flow, int fd);

// Each writes its block: 0; -1 for a null record, a negative descriptor or a
// failed write.
int printCurrentFiberStruct(const APPFIBER_STRUCT* fibre, int fd);
int printCurrentFiberGraph(const APPFIBER_INFO* image, int fd);
int printCurrentFiberOtherStruct(const APPFIBER_STRUCT* fibre, int fd);
int printCurrentSpliceInfoStruct(const APPSPLICE_INFO* information, int fd);
int printAPPRECORD(const APPRECORD* record, int fd);
int printAPPARC(const APPARC* arc, int fd);
int printAPPTABLE_OPTION(const APPTABLE_OPTION* option, int fd);
int printTABLEFACTORYSYS(const TABLEFACTORYSYS* factory, int fd);
int printAPPSPLICE(const APPSPLICE* mode, int fd);

// The GBK bytes of a UTF-8 text as the log writes it ('?' for a character
// outside the log's own texts).
std::string LogTextToGbk(std::string_view utf8);
