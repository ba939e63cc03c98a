// The 4G/GPS location service as the rest of the program uses it: its start-up,
// the hand-over of finished splices to the upload queue and the last known
// position.
#pragma once

struct APPSPLICE_INFO;

// Prepares the resend ring: restores its index, empties the queue directory of an
// older version and creates "/mnt/usr/resend100" when missing. 0.
int locationBaseServiceInit();
// Queues the splice for upload: 0, or -1 when its slot file could not be written.
int locationBaseServiceAppendSplicePara(APPSPLICE_INFO* info);
// The position the module reported last, in degrees (0 until it reports one).
float locationBaseServiceGetLongitude();
float locationBaseServiceGetLatitude();

// Gives the splice sequence the link's position for its records and the queue for
// its finished splices; the module does this itself at start-up.
void ConnectSpliceToLocationService();
