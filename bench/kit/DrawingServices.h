#pragma once

// The headless drawing services for benchmarks that draw into GPU images: settings from the shipped
// files, data in a scratch folder, and the services in start-up order. Include once per program.

#include "TempFolder.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"

#include <cstdlib>

namespace Bench {

// Set before anything expands a path.
inline const bool drawingEnvironmentSet = [] {
    if (std::getenv("TAVRIN2_APPDATA") == nullptr)
        setenv("TAVRIN2_APPDATA", runFolder().c_str(), 1);
    setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return true;
}();

struct DrawingServices {
    System::Singleton<Setting::SettingService>::Holder settings;
    System::Singleton<Media::Direct2DService>::Holder direct2D;
    System::Singleton<Media::Direct3DService>::Holder direct3D;
    System::Singleton<Resource::ResourceService>::Holder resources;
};

} // namespace Bench
