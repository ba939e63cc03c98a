#pragma once

int frmOption_Initialize();
int frmOption_Release();
int frmOption_Paint();
int frmOption_Process();

// Operations of the page that none of its keys, rows or tabs reaches; they act on the
// copy of the option table the open page holds.
namespace frmoption {

// Saves the copy (and returns the save's result) when one of the four option words
// differs from the value the page found; otherwise `code` comes back unchanged.
int SaveParChanged(int code);
// Toggles the check-fibre byte of the copy (0 becomes 1, any other value 0); 0.
int mnuCheckFiber_Click();

}  // namespace frmoption
