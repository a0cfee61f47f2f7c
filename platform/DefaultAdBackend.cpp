// The SDK of this build. A phone build lists its adapter's file in place of this one.

#include "platform/DesktopAds.h"

namespace platform {

std::shared_ptr<AdBackend> makeDefaultAdBackend() { return std::make_shared<DesktopAdBackend>(); }

} // namespace platform
