/*
 * Keeps the one table of service pointers and wraps three of them, so calling a service that is
 * not installed returns nullptr or 0.
 */
#include "core/appservices.h"

CoreServices coreServices{};

LocationBaseService* CoreLocationService()
{
    return coreServices.LocationBaseServiceHandler != nullptr ? coreServices.LocationBaseServiceHandler() : nullptr;
}

int CoreBrightMonitor(int force)
{
    return coreServices.BrightMonitor != nullptr ? coreServices.BrightMonitor(force) : 0;
}

int CoreSpliceStatus()
{
    return coreServices.GetCurrentSpliceStatus != nullptr ? coreServices.GetCurrentSpliceStatus() : 0;
}
