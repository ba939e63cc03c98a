// The help video guide (window frmHelpGuid): ten topics in a scrolling column, the
// focused topic's name and preview, and Play/Pause, which shows the topic's video
// in the outside player.
#pragma once

#include <cstdint>

int frmHelpGuid_Initialize();
int frmHelpGuid_Release();
int frmHelpGuid_Paint();
int frmHelpGuid_Process();

// The player of the guide (videoplay: 0 stopped, 1 playing, 2 paused).
inline constexpr uint8_t kVideoStopped = 0;
inline constexpr uint8_t kVideoPlaying = 1;
inline constexpr uint8_t kVideoPaused = 2;
int play_video(int iTopic);
int PauseVideo_Click();
int close_video();
int video_state_monitor();
uint8_t HelpGuidVideoState();
