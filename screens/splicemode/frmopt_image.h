#pragma once

int frmOptImage_Initialize();
int frmOptImage_Release();
int frmOptImage_Paint();
int frmOptImage_Process();

// Operations of the page that none of its keys or touch areas reaches; they act on the
// copy of the option table the open page holds.
namespace frmoptimage {

// Saves the copy (and returns the save's result) when one of the six layout words
// differs from the value the page found; otherwise `code` comes back unchanged.
int SaveParChanged(int code);
// The page's own entry of the option pages: nothing to do; 0.
int touchOptionImage_Click();

}  // namespace frmoptimage
