// The operations of the location service that the splice process uses.
#include "net/appLocationBaseService.h"

#include "net/appLocationBaseServiceImpl.h"
#include "splice/appsplice.h"

int locationBaseServiceInit()
{
    return InitializeResendQueue(kResendDir, kOldResendDir);
}

int locationBaseServiceAppendSplicePara(APPSPLICE_INFO* info)
{
    LocationBaseServiceImpl* _this = LocationBaseServiceImplHandler();
    return _this->_appendSplicePara(info);
}

float locationBaseServiceGetLongitude() { return LocationBaseServiceImplHandler()->module4G.longitude; }

float locationBaseServiceGetLatitude() { return LocationBaseServiceImplHandler()->module4G.latitude; }

void ConnectSpliceToLocationService()
{
    SetSplicePositionSource([](float* longitude, float* latitude) {
        *longitude = locationBaseServiceGetLongitude();
        *latitude = locationBaseServiceGetLatitude();
        return 0;
    });
    SetSpliceReportSink(locationBaseServiceAppendSplicePara);
}

namespace {

// The splice sequence is handed the link's position and upload queue at start-up, as
// every upper module hands its hooks to the modules below it.
struct LocationServiceRegistrar {
    LocationServiceRegistrar() { ConnectSpliceToLocationService(); }
};
const LocationServiceRegistrar registrar;

}  // namespace
