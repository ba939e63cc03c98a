// The identification step of the automatic splice: both fibres measured and
// classified, a splice of two different kinds refused, the kind's splice template
// loaded into the working mode.
#pragma once

#include <cstdint>

#include "store/paratables.h"

// The splice template of a fibre kind: MM 2, G652 3, NZ 5, G657 3 (G652's).
uint8_t FiberKindTemplate(int kind);
// 0; 2 when aborted; 222 without a fibre; 271 (automatic type only) when the kinds
// differ; or the code of a failed measurement or focus. Where given, the kinds
// (FiberKind, 5 for none) go to leftKind and rightKind.
int AutoIdentify(uint8_t force, uint8_t* leftKind, uint8_t* rightKind);
