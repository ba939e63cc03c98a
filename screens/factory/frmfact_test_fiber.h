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

// Fills the X and the Y sample blocks of `table` with test data: four built-in profiles
// of 20 coefficients, one a kind, each sample of a kind its kind's profile with a small
// fixed wobble per sample and coefficient (so that the classes train and separate).
// Nothing of the system calls it; marks, weights and means are left as they are.
void TestInitXdata(FiberTraining& table);
// The study of kind 4 ("DS Study"): no row carries it and no key reaches it; the
// training table has no place for the kind, so the study refuses it and the screen stays.
int mnuDS_Click();
