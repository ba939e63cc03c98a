// Factory default values of the parameter image.
#pragma once

#include "store/paratables.h"

// Fills every table of one parameter part with its factory default (CRCs are left
// to the caller).
void FillDefaultParameters(ParameterPart& part);
