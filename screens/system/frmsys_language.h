// The Language tab: the languages this machine's nation masks offer, one picture a
// row, the current one marked; a row switches the program's language.
#pragma once

#include <cstdint>

int frmSysLanguage_Initialize();
int frmSysLanguage_Release();
int frmSysLanguage_Paint();
int frmSysLanguage_Process();

// The procedure of every language row (the tab built): the current language, or a
// machine table that cannot be read, gives 0; otherwise the language is stored in
// the machine table and 7 is returned with the language in the window's next-window
// word, upon which the window loop loads it (keeping the language before when its
// files do not load) and rebuilds the tab.
int ChooseLanguage(int32_t language);

// Positions of the fixed list of 36 (0-based) that two nation masks offer, in order.
// Never-offered positions are left out whatever the masks hold.
int OfferedLanguagePositions(uint32_t mask1, uint32_t mask2, uint8_t (&positions)[36]);
