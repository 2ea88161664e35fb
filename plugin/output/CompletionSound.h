#pragma once

// The sound at the end of an export: a WAV file played once through SDL audio, asynchronously. A new
// sound stops the one before. Main thread.

#include <string>

namespace Plugin {

// Throws "SDL_LoadWAV" or "SDL_OpenAudioDevice" failures with SDL's text.
void playWaveFile(const std::string& path);

} // namespace Plugin
