// Shell and file helpers: the two shell runners for fixed command strings, the
// argument-vector runner for commands with variable parts, file copy and tree
// removal, and the splice-mode id.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Modes of every file and directory the program creates.
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kDirMode = 0755;

// Runs a fixed command string with "/bin/sh -c". The raw wait status (exit code in
// bits 8-15), 1 for a null command, -1 when the shell cannot be started or waited for.
int vsystem(const char* command);
// Runs a fixed command string with system(): 0 when the shell ran and exited
// normally with a code other than 126 and 127, else -1.
int msystem(const char* command);
// Runs a program with an argument vector (argv[0] is looked up on PATH; the vector
// ends with a null pointer), without a shell, so that no part of an argument is
// ever read as shell syntax. The raw wait status, 1 for a null or empty vector,
// -1 when the program cannot be started or waited for (exit code 127 when it
// cannot be executed).
int vsystemArgv(const char* const argv[]);
// The same with the program's standard output read through a pipe into `output`
// (at most `limit` bytes kept). While it runs, a set `stop` flag ends the program
// (SIGTERM) and the wait. The raw wait status as vsystemArgv gives it.
int vsystemArgvRead(const char* const argv[], std::string& output, const std::atomic<bool>* stop = nullptr,
                    size_t limit = 1 << 20);

// Copies a file (target created 0644 or truncated). 1 when every byte reached the
// target and it was flushed to storage, 0 when an argument is null, a file cannot
// be opened, or a read, write or flush fails.
int CopyFile(const char* source, const char* target);
// Removes a directory tree, or a single file. 0, or -1 when the path cannot be
// opened as a directory for another reason than not being one.
int rm_dir(const char* path);

// The table id of splice mode n.
uint8_t idOfSpliceMode(int n);
