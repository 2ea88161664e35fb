/*
 * Loads a WAV file, queues all of its samples on a fresh SDL device and returns while they play.
 * The device handle is the only state between calls.
 */
#include "plugin/output/CompletionSound.h"

#include "core/log/Exception.h"

#include <SDL.h>

namespace Plugin {

namespace {

// The device of the last sound, kept open while it plays; closed by the next one.
SDL_AudioDeviceID device = 0;

} // namespace

void playWaveFile(const std::string& path) {
    constexpr const char* kPlace = "Plugin::playWaveFile";
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    if ((SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw System::Exception::fromLibraryError("SDL_InitSubSystem", kPlace, 0, SDL_GetError());
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.c_str(), &spec, &samples, &length) == nullptr)
        throw System::Exception::fromLibraryError("SDL_LoadWAV", kPlace, 0, SDL_GetError());
    device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device == 0) {
        SDL_FreeWAV(samples);
        throw System::Exception::fromLibraryError("SDL_OpenAudioDevice", kPlace, 0, SDL_GetError());
    }
    SDL_QueueAudio(device, samples, length);
    // SDL_QueueAudio copies the samples, so the WAV buffer can go before they have been played.
    SDL_FreeWAV(samples);
    // SDL opens a device paused; without this call the queued samples would stay silent.
    SDL_PauseAudioDevice(device, 0);
}

} // namespace Plugin
