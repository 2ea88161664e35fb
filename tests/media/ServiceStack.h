#pragma once

// The services that shared drawing needs, started as the program starts them: settings (reading the
// shipped style.conf from TAVRIN2_APPINSTALL), 2D drawing, the headless GPU device and the resource
// service. Plus read-back helpers for 8-bit surfaces and GPU buffers.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Stack {

class ServiceStack : public ::testing::Test {
protected:
    System::Singleton<Setting::SettingService>::Holder settings_;
    System::Singleton<Media::Direct2DService>::Holder direct2D_;
    System::Singleton<Media::Direct3DService>::Holder direct3D_;
    System::Singleton<Resource::ResourceService>::Holder resources_;

    Resource::ResourceService& resources() { return *Resource::ResourceService::Get(); }
    Setting::SettingService& settings() { return *Setting::SettingService::Get(); }
};

// Premultiplied channels of an ARGB32 surface pixel, 0 to 255, as {r, g, b, a}.
inline std::array<int, 4> surfacePixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t value;
    std::memcpy(&value, row + x * 4, 4);
    return {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), int(value >> 24)};
}

// Level 0 of a texture as RGBA floats (GL converts from the texture's storage).
inline std::vector<std::array<float, 4>> readTexture(GLuint texture, uint32_t width, uint32_t height) {
    std::vector<std::array<float, 4>> pixels(static_cast<std::size_t>(width) * height);
    EXPECT_EQ(Media::readPixels(texture, *Media::findGpuFormat(2), 0, 0, width, height, pixels.data(),
                                width * sizeof(pixels[0])),
              0u);
    return pixels;
}

} // namespace Stack
