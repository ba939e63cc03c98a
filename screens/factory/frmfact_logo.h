// The logo update of the factory pages: a package "logo.zip" on the USB stick whose
// BMP pictures replace the device's own under bitmap/. The package is unpacked here,
// in the program, into a staging directory; every entry must be a BMP file under
// bitmap/ (or a directory there), and anything else (an absolute name, "..", a link,
// a device, a script) refuses the whole package, so that nothing changes. Only a
// package that was unpacked whole is moved into place.
#pragma once

#include <string>

// Unpacks `archivePath` over `root` (files land in root/bitmap/...). 0 on success, 1
// when the package is refused or a write fails; then nothing under root changed.
int UnpackLogoPackage(const std::string& archivePath, const std::string& root);

// Called after each file step of an unpacking: "write" and "sync" of a staged
// picture, "rename" of one into place (`to` its live name, else null). Tests
// cut the power there.
void SetLogoFileStepHook(void (*hook)(const char* op, const char* path, const char* to));

// Mounts the stick on /media, unpacks /media/logo.zip over /mnt and unmounts: 0 when
// the new pictures are in place, 1 otherwise.
int UpLogo();
