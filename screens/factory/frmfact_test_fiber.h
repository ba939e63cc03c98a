// The fibre training screen: the operator loads fibres of one kind, picks the kind in a
// four-row list and confirms; the study takes profile samples until each view holds 20,
// marks the kind and, once all four kinds are marked, trains the fibre classifier.
#pragma once

#include <cstdint>

struct FiberTraining;

int frmFactTestFiber_Initialize();
int frmFactTestFiber_Release();
int frmFactTestFiber_Paint();
int frmFactTestFiber_Process();

// Classifies every stored sample with the trained weights and prints the outcome; the
// number of samples classified as their own kind.
int VerifyFiberStudy();
int VerifyFiberTable(const FiberTraining& table);
